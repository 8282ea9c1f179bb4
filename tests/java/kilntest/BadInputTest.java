package kilntest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertThrows;
import static org.junit.Assert.assertTrue;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import kilnmod.JAttribute;
import kilnmod.JAttributeIterator;
import kilnmod.JCapabilitySource;
import kilnmod.JDevice;
import kilnmod.JDeviceFinder;
import kilnmod.JDeviceIterator;
import kilnmod.JDeviceOperation;
import kilnmod.JStatus;
import org.junit.Test;
import org.w3c.dom.Element;
import org.w3c.dom.Node;
import org.w3c.dom.NodeList;

/**
 * Bad input from Java on the default simulated host, as tables: null, disposed and removed
 * peers, unknown argument names, and texts no caller should send (a mebibyte long, with NULs,
 * with unpaired surrogates) as names, values and search texts. Every native gives its clear or
 * documented answer, never a crash and never an exception the API does not declare.
 */
public class BadInputTest {
    private static final int MIB = 1 << 20;

    /** The texts each string-taking native gets; null is a row of its own where it means something else. */
    private static final Map<String, String> TEXTS = new LinkedHashMap<>();

    static {
        TEXTS.put("empty", "");
        TEXTS.put("a mebibyte", "A".repeat(MIB));
        TEXTS.put("a mebibyte of NULs", "\0".repeat(MIB));
        TEXTS.put("a name with a NUL after it", "Type\0");
        TEXTS.put("a NUL before a name", "\0Type");
        TEXTS.put("a lone high surrogate", "\uD800");
        TEXTS.put("a lone low surrogate", "\uDC00");
        TEXTS.put("a pair the wrong way round", "\uDC00\uD800");
        TEXTS.put("a high surrogate inside a name", "Ty\uDBFFpe");
        TEXTS.put("a character beyond the first plane", "\uD83D\uDE00");
        TEXTS.put("a mebibyte of lone surrogates", "\uDFFF\uD800".repeat(MIB / 2));
        TEXTS.put("list separators only", "*-*".repeat(MIB / 3));
        TEXTS.put("a number beyond 64 bits", "9".repeat(4096));
        TEXTS.put("a negative number", "-1");
    }

    /** Every argument name an operation of this system reads. */
    private static final String[] ARGUMENT_NAMES = {
        "RaidLevel", "StripeSize", "Sectors", "UseableBlocks", "DataDriveList", "SpareDriveList", "ArrayAccelerator",
        "Concatenate", "CommitGeometryChanges", "Duration", "SurfaceAnalysisDelay", "CacheRatio", "RebuildPriority",
        "ExpandPriority", "HardwareName", "Boxname", "Add", "Remove", "Manage", "ManageList", "EnableList",
        "DisableList", "LMKAccessControlState", "ControllerList", "ControllerListType", "IPAddress",
        "IPGatewayAddress", "IPSubnetMask", "ReadCommunityString", "WriteCommunityString", "SupressReenumerate",
    };

    private static final java.util.Set<String> GENERIC =
            java.util.Set.of("OperationDiscoverChildren", "OperationReenumerateDevice", "OperationRefreshDevice");

    private static String defaultHost() {
        return System.getProperty("kilntest.fixtures") + "/../../../sim/hosts/default.json";
    }

    private static JDevice byUniqueId(JDevice system, String id) {
        JDeviceFinder finder = system.finder();
        finder.Add(new JAttribute("UniqueID", id));
        JDevice found = finder.findFirst();
        finder.dispose();
        return found;
    }

    /** The operations bound to a device, from its own element of its rendering. */
    private static List<String> operations(JDevice device) throws Exception {
        List<String> names = new ArrayList<>();
        Element element = XmlDocument.parse(device.toXML()).getDocumentElement();
        NodeList children = element.getChildNodes();
        for (int i = 0; i < children.getLength(); ++i) {
            Node child = children.item(i);
            if (child.getNodeType() == Node.ELEMENT_NODE && child.getNodeName().equals("Operation"))
                names.add(((Element) child).getAttribute("name"));
        }
        return names;
    }

    /** Every device of the tree, parents first. */
    private static List<JDevice> everyDevice(JDevice top) {
        List<JDevice> all = new ArrayList<>();
        all.add(top);
        for (int i = 0; i < all.size(); ++i) all.addAll(Host.children(all.get(i)));
        return all;
    }

    /**
     * A status that says what happened: owned, good exactly when its value is 1, and with a text
     * (the operation's name when it gave none; empty only for no operation at all, value 3).
     */
    private static int assertClear(String what, JStatus status) {
        assertNotNull(what, status);
        assertNotEquals(what, 0, status.m_cppAddress);
        int value = status.getValue();
        String text = status.getDescription();
        assertNotNull(what, text);
        assertTrue(what, !text.isEmpty() || value == 3);
        assertEquals(what, value == 1, status.isGood());
        status.dispose();
        return value;
    }

    /** The arguments each operation reads; the others read none. */
    private static final Map<String, String[]> READS = new LinkedHashMap<>();

    static {
        READS.put("OperationCreateLogicalDrive", new String[] {"RaidLevel", "StripeSize", "Sectors", "UseableBlocks", "ArrayAccelerator"});
        READS.put("OperationCreateArray", new String[] {"DataDriveList"});
        READS.put("OperationExpandArray", new String[] {"DataDriveList", "CommitGeometryChanges"});
        READS.put("OperationExtendLogicalDrive", new String[] {"UseableBlocks", "CommitGeometryChanges"});
        READS.put("OperationMigrateLogicalDrive", new String[] {"RaidLevel", "StripeSize", "CommitGeometryChanges"});
        READS.put("OperationManageSpareDrive", new String[] {"Manage", "Add", "Remove"});
        READS.put("OperationSetLMKACL", new String[] {"Add", "Remove"});
        READS.put("OperationSetLMKState", new String[] {"LMKAccessControlState"});
        READS.put("OperationSetConnectionNames", new String[] {"Manage", "Add", "Remove"});
        READS.put("OperationManageHostModes", new String[] {"Manage"});
        READS.put("OperationManageArrayAccelerator", new String[] {"ArrayAccelerator", "ManageList", "EnableList", "DisableList"});
        READS.put("OperationSetCacheRatio", new String[] {"CacheRatio"});
        READS.put("OperationSetRebuildPriority", new String[] {"RebuildPriority"});
        READS.put("OperationSetExpandPriority", new String[] {"ExpandPriority"});
        READS.put("OperationSetSurfaceDelay", new String[] {"SurfaceAnalysisDelay"});
        READS.put("OperationSetHardwareName", new String[] {"Boxname"});
        READS.put("OperationSetAllowedControllerDiscovery", new String[] {"ControllerListType", "ControllerList"});
        READS.put("OperationUpdateFibreSwitchSettings",
                new String[] {"IPAddress", "IPGatewayAddress", "IPSubnetMask", "ReadCommunityString", "WriteCommunityString"});
        READS.put("OperationMaintenanceBlink", new String[] {"Duration", "Concatenate"});
    }

    interface Arguments {
        void set(String operation, JDeviceOperation op);
    }

    private static boolean isLong(String text) {
        return text.length() >= 4096;
    }

    /** The argument sets every operation is performed with. */
    private static Map<String, Arguments> argumentRows() {
        Map<String, Arguments> rows = new LinkedHashMap<>();
        rows.put("a null argument", (n, op) -> op.SetArgument(null));
        rows.put("an argument of null name and value", (n, op) -> op.SetArgument(new JAttribute(null, null)));
        rows.put("every argument null", (n, op) -> {
            for (String name : ARGUMENT_NAMES) op.SetArgument(new JAttribute(name, null));
        });
        rows.put("an unknown argument name", (n, op) -> op.SetArgument(new JAttribute("NoSuchArgument", "1")));
        for (Map.Entry<String, String> text : TEXTS.entrySet()) {
            String value = text.getValue();
            rows.put("an argument named " + text.getKey(), (n, op) -> op.SetArgument(new JAttribute(value, "1")));
            // Short texts go into every argument of the system and of the capability tree; long ones
            // into those the operation reads (a mebibyte in each of thirty would only cost time).
            rows.put("every argument " + text.getKey(), (n, op) -> {
                if (isLong(value)) {
                    for (String name : READS.getOrDefault(n, new String[0])) op.SetArgument(new JAttribute(name, value));
                    return;
                }
                for (String name : ARGUMENT_NAMES) op.SetArgument(new JAttribute(name, value));
                JCapabilitySource caps = op.capability();
                JAttributeIterator it = caps.getAttributes();
                while (it.hasMoreElements()) op.SetArgument(new JAttribute(it.increment().m_name, value));
                it.dispose();
            });
        }
        return rows;
    }

    /** Operations that change nothing the later rows could see. */
    private static final java.util.Set<String> LEAVES_ALONE =
            java.util.Set.of("OperationMaintenanceBlink", "OperationSpawnFibreSwitchConfiguration");

    @Test
    public void everyOperationTakesBadArgumentsWithAClearStatus() throws Exception {
        JDevice system = Host.serve(defaultHost());
        Map<String, Arguments> rows = argumentRows();
        // Each operation on the first device of each type that binds it; the generic operations
        // take no arguments.
        Map<String, String[]> sites = new LinkedHashMap<>();
        for (JDevice d : everyDevice(system))
            for (String name : operations(d))
                if (!GENERIC.contains(name))
                    sites.putIfAbsent(name + " on a " + d.getValueFor("Type"), new String[] {name, d.getValueFor("UniqueID")});
        int performed = 0;
        for (String[] site : sites.values()) {
            String name = site[0], id = site[1];
            for (Map.Entry<String, Arguments> row : rows.entrySet()) {
                String what = name + " on " + id + " with " + row.getKey();
                JDevice device = byUniqueId(system, id);
                assertNotEquals(what, 0, device.m_cppAddress);
                JDeviceOperation op = device.getOperation(name);
                assertEquals(what, name, op.name());
                final boolean configures = op.type() == 1;  // the peer may be gone after the perform
                row.getValue().set(name, op);
                int value = assertClear(what, device.perform(op));
                ++performed;
                if (value != 1 || !configures || LEAVES_ALONE.contains(name)) continue;
                // A change that went through is undone by serving the host afresh.
                if (name.equals("OperationCaptureConfigurationMutex"))
                    assertEquals(what, 1, assertClear(what, system.perform(system.getOperation("OperationReleaseConfigurationMutex"))));
                system = Host.serve(defaultHost());
            }
        }
        System.out.println("performed " + performed + " at " + sites.size() + " sites");
        assertTrue("performed " + performed, performed > 1000);
    }

    interface TextNative {
        void check(String what, JDevice device, JDeviceOperation op, JCapabilitySource caps, String text);
    }

    /** Each native that takes a text, with the answer it gives for one no device or operation has. */
    private static Map<String, TextNative> textNatives() {
        Map<String, TextNative> natives = new LinkedHashMap<>();
        natives.put("JDevice.hasAttribute", (w, d, o, c, t) -> assertFalse(w, d.hasAttribute(t)));
        natives.put("JDevice.getValueFor", (w, d, o, c, t) -> assertEquals(w, "", d.getValueFor(t)));
        natives.put("JDevice.hasOperation", (w, d, o, c, t) -> assertFalse(w, d.hasOperation(t)));
        natives.put("JDevice.getOperation", (w, d, o, c, t) -> assertEquals(w, 0, d.getOperation(t).m_cppAddress));
        natives.put("JCapabilitySource.hasAttribute", (w, d, o, c, t) -> assertFalse(w, c.hasAttribute(t)));
        natives.put("JCapabilitySource.getValueFor", (w, d, o, c, t) -> assertEquals(w, "", c.getValueFor(t)));
        natives.put("JDeviceOperation.ClearArgument", (w, d, o, c, t) -> {
            o.ClearArgument(t);
            assertEquals(w, "OperationCreateLogicalDrive", o.name());
        });
        natives.put("JDeviceOperation.SetArgument name", (w, d, o, c, t) -> {
            o.SetArgument(new JAttribute(t, "raid0"));
            o.ClearArgument(t);
        });
        natives.put("JDeviceFinder.Add attribute name", (w, d, o, c, t) -> assertFinds(w, d, f -> f.Add(new JAttribute(t, "array"))));
        natives.put("JDeviceFinder.Add attribute value", (w, d, o, c, t) -> assertFinds(w, d, f -> f.Add(new JAttribute("Type", t))));
        natives.put("JDeviceFinder.Add operation name", (w, d, o, c, t) -> assertFinds(w, d, f -> f.Add(t)));
        return natives;
    }

    interface Criteria {
        void add(JDeviceFinder finder);
    }

    /** A search for what no device has finds nothing, by either native. */
    private static void assertFinds(String what, JDevice top, Criteria criteria) {
        JDeviceFinder finder = top.finder();
        criteria.add(finder);
        assertEquals(what, 0, finder.findFirst().m_cppAddress);
        assertNull(what, finder.findAll());
        finder.dispose();
    }

    /** A controller that offers a new logical drive, whose operation has a capability tree. */
    private static JDevice creator(JDevice system) {
        JDeviceFinder finder = system.finder();
        finder.Add("OperationCreateLogicalDrive");
        JDevice found = finder.findFirst();
        finder.dispose();
        assertNotEquals(0, found.m_cppAddress);
        return found;
    }

    /** A device that offers a new logical drive, its operation and the operation's capability tree. */
    private JDevice creator;
    private JDeviceOperation create;
    private JCapabilitySource caps;

    private void serveWithCreator() {
        JDevice system = Host.serve(defaultHost());
        creator = creator(system);
        create = creator.getOperation("OperationCreateLogicalDrive");
        caps = create.capability();
        assertNotEquals(0, caps.m_cppAddress);
    }

    @Test
    public void textsNoDeviceHasAreAnsweredAsAbsent() {
        serveWithCreator();
        JDevice controller = creator;
        for (Map.Entry<String, TextNative> check : textNatives().entrySet())
            for (Map.Entry<String, String> text : TEXTS.entrySet())
                check.getValue().check(check.getKey() + " of " + text.getKey(), controller, create, caps, text.getValue());
        // The texts are taken whole: a name with a NUL after it is not the name.
        assertTrue(controller.hasAttribute("Type"));
        assertFalse(controller.hasAttribute("Type\0"));
        assertEquals("", controller.getValueFor("Type\0"));
        // An argument of an unknown name leaves the capability tree at its root.
        String root = caps.getValueFor("RaidLevel");
        create.SetArgument(new JAttribute("\uD800".repeat(1000), "raid0"));
        assertEquals(root, caps.getValueFor("RaidLevel"));
        create.ClearArgumentList();
    }

    @Test
    public void nullTextsAndPeers() {
        serveWithCreator();
        JDevice system = Host.system();
        JDevice controller = creator;
        assertFalse(controller.hasAttribute(null));
        assertEquals("", controller.getValueFor(null));
        assertFalse(controller.hasOperation(null));
        assertEquals(0, controller.getOperation(null).m_cppAddress);
        assertFalse(caps.hasAttribute(null));
        assertEquals("", caps.getValueFor(null));
        create.ClearArgument(null);
        create.SetArgument(null);
        create.SetArgument(new JAttribute(null, "raid0"));
        create.SetArgument(new JAttribute("RaidLevel", null));
        create.ClearArgumentList();
        assertFalse(controller.hasChild(null));
        assertEquals(3, assertClear("perform of null", controller.perform(null)));
        controller.AddEventCallback(null, 1, 1, true);
        controller.AddEventCallback(null, 1, 1, false);
        // Documented: an object without "NewEvent(JDevice)" starts nothing and its lookup's error stays.
        assertThrows(NoSuchMethodError.class, () -> controller.AddEventCallback(new Object(), 1, 1, true));
        assertThrows(NoSuchMethodError.class, () -> controller.AddEventCallback("NewEvent", 1, 1, false));
        controller.ClearEventCallbacks();
        // Null criteria: a null operation name adds nothing; a null pair is the empty pair, which no device has.
        JDeviceFinder finder = system.finder();
        finder.Add((String) null);
        finder.Add((JAttribute) null);
        finder.Add(new JAttribute("Type", "arraycontroller"));
        assertEquals(Host.ofType(system, "arraycontroller").size(), finder.findAll().length);
        finder.dispose();
        assertFinds("a null pair", system, f -> f.Add(new JAttribute(null, null)));
        assertFinds("a null value", system, f -> f.Add(new JAttribute("Type", null)));
        assertFinds("a null name", system, f -> f.Add(new JAttribute(null, "arraycontroller")));
    }

    @Test
    public void disposedPeersAnswerAsNone() {
        JDevice system = Host.serve(defaultHost());
        JDevice controller = Host.controller(system, 0);
        JStatus status = controller.perform(controller.getOperation("OperationRefreshDevice"));
        JDeviceFinder finder = system.finder();
        JDeviceIterator children = controller.getChildren();
        JAttributeIterator attributes = controller.getAttributes();
        JCapabilitySource caps = controller.getOperation("OperationCreateLogicalDrive").capability();
        JAttributeIterator capabilities = caps.getAttributes();
        for (int round = 0; round < 2; ++round) {  // a second dispose frees nothing
            status.dispose();
            finder.dispose();
            children.dispose();
            attributes.dispose();
            capabilities.dispose();
            assertEquals(0, status.getValue());
            assertEquals("", status.getDescription());
            assertFalse(status.isGood());
            finder.Add(new JAttribute("Type", "arraycontroller"));
            finder.Add("OperationRefreshDevice");
            assertEquals(0, finder.findFirst().m_cppAddress);
            assertNull(finder.findAll());
            assertFalse(children.hasMoreElements());
            assertEquals(0, children.increment().m_cppAddress);
            assertFalse(attributes.hasMoreElements());
            assertNull(attributes.increment());
            assertFalse(capabilities.hasMoreElements());
            assertNull(capabilities.increment());
        }
    }

    @Test
    public void peersOfDevicesARereadRemoved() throws Exception {
        JDevice system = Host.serve(defaultHost());
        List<JDevice> devices = everyDevice(system);
        devices.remove(0);
        List<JDeviceOperation> operations = new ArrayList<>();
        List<JCapabilitySource> capabilities = new ArrayList<>();
        for (JDevice d : devices)
            for (String name : operations(d)) {
                JDeviceOperation op = d.getOperation(name);
                operations.add(op);
                if (op.capability().m_cppAddress != 0) capabilities.add(op.capability());
            }
        assertFalse(capabilities.isEmpty());
        // A host without controllers or adapters: every device below the host system goes.
        system = Host.serve(System.getProperty("kilntest.fixtures") + "/empty-host.json");
        assertTrue(Host.children(system).isEmpty());
        JDeviceOperation live = system.getOperation("OperationRefreshDevice");
        for (JDevice gone : devices) StalePeersTest.everyDeviceNative(gone, system, live);
        for (JDeviceOperation gone : operations) {
            // The generic operations are shared prototypes, alive while any device binds them.
            if (GENERIC.contains(gone.name())) continue;
            StalePeersTest.everyOperationNative(gone);
            assertEquals(3, assertClear("a removed device's operation", system.perform(gone)));
        }
        for (JCapabilitySource gone : capabilities) {
            assertFalse(gone.hasAttribute("Type"));
            assertEquals("", gone.getValueFor("RaidLevel"));
            assertFalse(gone.getAttributes().hasMoreElements());
        }
        Host.serve(defaultHost());
    }
}
