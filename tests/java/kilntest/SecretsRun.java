package kilntest;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import kilnmod.JAttribute;
import kilnmod.JAttributeIterator;
import kilnmod.JCapabilitySource;
import kilnmod.JDevice;
import kilnmod.JDeviceOperation;
import kilnmod.JStatus;

/**
 * A full run for SecretsTest, in a process of its own: the access-control keys and the switch
 * communities of the settings and the host are used by every access-control and switch
 * operation, and after each step every attribute, capability, rendering, status text and event
 * record is searched for them. It names what it finds but never shows a secret; the parent then
 * searches this process's output and files.
 * Usage: SecretsRun <file of "label=text" lines>
 */
public final class SecretsRun {
    private static final String OWN = "50060B0000112233";
    private static final String PEER = "500508B200712345";

    private static final Map<String, String> secrets = new LinkedHashMap<>();
    private static final Map<String, List<String>> forms = new LinkedHashMap<>();
    private static final java.util.Set<String> sent = new java.util.TreeSet<>();
    private static int leaks = 0;

    private SecretsRun() {}

    /** A subscriber that keeps each event's rendering beside its attributes. */
    private static final class Recorder extends EventCollector {
        final List<String> renderings = java.util.Collections.synchronizedList(new ArrayList<>());

        @Override
        void onEvent(JDevice event) {
            renderings.add(event.toXML());
        }
    }

    /** Every 8 characters of a secret in a row, as text and as hexadecimal digits: a part shown is shown. */
    private static final Map<String, String> windows = new java.util.HashMap<>();
    private static final int WINDOW = 8;

    /** Reads the secrets to look for. */
    static void prepare(Map<String, String> given) {
        secrets.putAll(given);
        for (Map.Entry<String, String> s : given.entrySet()) {
            forms.put(s.getKey(), formsOf(s.getValue()));
            String text = s.getValue();
            for (int i = 0; i + WINDOW <= text.length(); ++i) {
                String part = text.substring(i, i + WINDOW);
                windows.put(part, s.getKey());
                String hex = formsOf(part).get(1);
                windows.put(hex, s.getKey());
                windows.put(hex.toLowerCase(java.util.Locale.ROOT), s.getKey());
            }
        }
    }

    /** The secret the text shows in some form, or null. */
    static String find(String text) {
        for (Map.Entry<String, List<String>> secret : forms.entrySet())
            for (String form : secret.getValue())
                if (text.contains(form)) return secret.getKey();
        for (int width : new int[] {WINDOW, 2 * WINDOW})
            for (int i = 0; i + width <= text.length(); ++i) {
                String label = windows.get(text.substring(i, i + width));
                if (label != null) return label;
            }
        return null;
    }

    private static void search(String where, String text) {
        if (text == null) return;
        String label = find(text);
        if (label == null) return;
        ++leaks;
        System.out.println("LEAK: " + label + " in " + where);
    }

    private static void searchAttributes(String where, JAttributeIterator it) {
        while (it.hasMoreElements()) {
            JAttribute a = it.increment();
            search(where + " attribute name", a.m_name);
            search(where + " attribute " + a.m_name, a.m_value);
        }
        it.dispose();
    }

    private static List<String> operations(JDevice device) throws Exception {
        List<String> names = new ArrayList<>();
        org.w3c.dom.NodeList children = XmlDocument.parse(device.toXML()).getDocumentElement().getChildNodes();
        for (int i = 0; i < children.getLength(); ++i)
            if (children.item(i).getNodeName().equals("Operation"))
                names.add(((org.w3c.dom.Element) children.item(i)).getAttribute("name"));
        return names;
    }

    /** Everything the tree shows: each device's attributes, its operations' capabilities, and the rendering. */
    private static void searchTree(String step, JDevice system) throws Exception {
        search(step + ": toXML", system.toXML());
        List<JDevice> all = new ArrayList<>();
        all.add(system);
        for (int i = 0; i < all.size(); ++i) all.addAll(Host.children(all.get(i)));
        for (JDevice d : all) {
            String where = step + ": " + d.toString();
            search(where + " name", d.toString());
            searchAttributes(where, d.getAttributes());
            for (String name : operations(d)) {
                JCapabilitySource caps = d.getOperation(name).capability();
                if (caps.m_cppAddress != 0) searchAttributes(where + " " + name + " capability", caps.getAttributes());
            }
        }
    }

    private static JDevice controller(JDevice system, String serial) {
        for (JDevice d : Host.ofType(system, "arraycontroller"))
            if (d.getValueFor("SerialNumber").equals(serial) && !d.getValueFor("ControllerStatus").equals("Shadow")) return d;
        throw new AssertionError("no controller " + serial);
    }

    private static JDevice logicalDrive(JDevice controller, String number) {
        for (JDevice d : Host.ofType(controller, "logicaldrive"))
            if (d.getValueFor("DriveNumber").equals(number)) return d;
        throw new AssertionError("no logical drive " + number);
    }

    private static JDevice managedSwitch(JDevice system) {
        for (JDevice d : Host.ofType(system, "fibreswitch"))
            if (d.hasOperation("OperationUpdateFibreSwitchSettings")) return d;
        throw new AssertionError("no managed switch");
    }

    /** Performs one step and searches its status and then the whole tree; the value. */
    private static int step(JDevice system, String what, JDevice device, String operation, String... arguments)
            throws Exception {
        JDeviceOperation op = device.getOperation(operation);
        if (op.m_cppAddress == 0) throw new AssertionError(what + ": " + operation + " is not offered");
        RequestLog.clear();
        for (int i = 0; i + 1 < arguments.length; i += 2) op.SetArgument(new JAttribute(arguments[i], arguments[i + 1]));
        JStatus status = device.perform(op);
        int value = status.getValue();
        for (Map.Entry<String, String> secret : secrets.entrySet()) {
            String text = secret.getValue();
            // A community field holds 32 characters.
            if (text.length() > 32) text = text.substring(0, 32);
            if (RequestLog.carries(text.getBytes(StandardCharsets.ISO_8859_1))) sent.add(secret.getKey());
        }
        search(what + ": status", status.getDescription());
        System.out.println(what + ": " + operation + " " + value + " " + status.getDescription());
        status.dispose();
        searchTree(what, system);
        return value;
    }

    /** The byte forms a secret may travel in: the text, hexadecimal and decimal byte lists. */
    static List<String> formsOf(String text) {
        byte[] bytes = text.getBytes(StandardCharsets.ISO_8859_1);
        List<String> out = new ArrayList<>();
        out.add(text);
        for (String digits : new String[] {"%02X", "%02x"})
            for (String separator : new String[] {"", " ", ":", "-", "*-*"}) {
                StringBuilder hex = new StringBuilder();
                for (int i = 0; i < bytes.length; ++i)
                    hex.append(i == 0 ? "" : separator).append(String.format(digits, bytes[i] & 0xFF));
                out.add(hex.toString());
            }
        for (String separator : new String[] {"*-*", ".", " ", ","}) {
            StringBuilder decimal = new StringBuilder();
            for (int i = 0; i < bytes.length; ++i) decimal.append(i == 0 ? "" : separator).append(bytes[i] & 0xFF);
            out.add(decimal.toString());
        }
        return out;
    }

    public static void main(String[] args) throws Exception {
        Map<String, String> given = new LinkedHashMap<>();
        for (String line : Files.readAllLines(Paths.get(args[0]), StandardCharsets.UTF_8)) {
            int eq = line.indexOf('=');
            if (eq > 0) given.put(line.substring(0, eq), line.substring(eq + 1));
        }
        prepare(given);

        JDevice system = Host.read();
        Recorder events = new Recorder();
        system.AddEventCallback(events, 1, -1, false);
        searchTree("the first read", system);

        JDevice lmk2 = controller(system, "EB8500S0007");
        JDevice lmk1 = controller(system, "EB7000S0001");
        JDevice locked = controller(system, "EB8500S0009");
        JDevice fabric = managedSwitch(system);
        step(system, "second generation read", lmk2, "OperationReadLMKInfo");
        step(system, "second generation on", lmk2, "OperationSetLMKState", "LMKAccessControlState", "enabled");
        step(system, "second generation list", lmk2, "OperationSetLMKACL", "Add", PEER);
        step(system, "second generation drive list", logicalDrive(controller(system, "EB8500S0007"), "1"),
                "OperationSetLMKACL", "Add", OWN);
        step(system, "second generation removal", controller(system, "EB8500S0007"), "OperationSetLMKACL", "Remove", PEER);
        step(system, "connection name", controller(system, "EB8500S0007"), "OperationSetConnectionNames", "Add",
                OWN + "*-*Host A");
        step(system, "second generation read again", controller(system, "EB8500S0007"), "OperationReadLMKInfo");
        step(system, "first generation on", logicalDrive(lmk1, "0"), "OperationSetLMKState", "LMKAccessControlState",
                "enabled");
        step(system, "first generation list", logicalDrive(controller(system, "EB7000S0001"), "0"), "OperationSetLMKACL",
                "Add", PEER);
        step(system, "first generation read", logicalDrive(controller(system, "EB7000S0001"), "0"), "OperationReadLMKInfo");
        step(system, "first generation off", logicalDrive(controller(system, "EB7000S0001"), "0"), "OperationSetLMKState",
                "LMKAccessControlState", "disabled");
        // A controller keyed with another key refuses every change: the failures say so without a key.
        step(system, "refused read", locked, "OperationReadLMKInfo");
        step(system, "refused list", controller(system, "EB8500S0009"), "OperationSetLMKACL", "Add", OWN);
        step(system, "refused state", controller(system, "EB8500S0009"), "OperationSetLMKState", "LMKAccessControlState",
                "disabled");
        step(system, "refused first generation read", logicalDrive(controller(system, "EB7000S0001"), "1"),
                "OperationReadLMKInfo");
        step(system, "refused first generation state", logicalDrive(controller(system, "EB7000S0001"), "1"),
                "OperationSetLMKState", "LMKAccessControlState", "disabled");
        step(system, "switch read", fabric, "OperationReadFibreSwitchInfo");
        step(system, "switch settings", fabric, "OperationUpdateFibreSwitchSettings", "IPAddress", "10*-*20*-*30*-*41",
                "ReadCommunityString", secrets.get("new read community"),
                "WriteCommunityString", secrets.get("new write community, longer than its field"));
        step(system, "switch read again", managedSwitch(system), "OperationReadFibreSwitchInfo");
        step(system, "second generation off", controller(system, "EB8500S0007"), "OperationSetLMKState",
                "LMKAccessControlState", "disabled");
        system.Reenumerate();
        system.Refresh();
        searchTree("the last read", system);
        Thread.sleep(2500);  // a monitor pass sees the last changes
        system.ClearEventCallbacks();

        if (events.records.isEmpty()) throw new AssertionError("no event records");
        for (int i = 0; i < events.records.size(); ++i)
            for (Map.Entry<String, String> a : events.records.get(i).entrySet()) {
                search("event record " + i + " attribute name", a.getKey());
                search("event record " + i + " attribute " + a.getKey(), a.getValue());
            }
        for (int i = 0; i < events.renderings.size(); ++i) search("event record " + i + " toXML", events.renderings.get(i));

        // The run must have carried the secrets it holds to the hardware, or the search proves
        // nothing; the switch's first communities and the other controller's key only come back.
        int unsent = 0;
        for (String label : secrets.keySet())
            if (!label.startsWith("old") && !label.startsWith("other") && !sent.contains(label)) {
                ++unsent;
                System.out.println("NOT SENT: " + label);
            }
        System.out.println("events " + events.records.size() + ", leaks " + leaks + ", unsent " + unsent);
        System.exit(leaks == 0 && unsent == 0 ? 0 : 1);
    }
}
