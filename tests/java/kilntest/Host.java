package kilntest;

import java.util.ArrayList;
import java.util.List;
import kilnmod.JAttribute;
import kilnmod.JDevice;
import kilnmod.JDeviceFinder;
import kilnmod.JDeviceIterator;
import kilnmod.JDeviceOperation;
import kilnmod.JStatus;
import kilnmod.ModInitializer;
import org.junit.Assert;

/** The host of the Java tests: the engine loaded, the host system read, and walks over its tree. */
public final class Host {
    static {
        System.load(System.getProperty("kilnjni.library"));
    }

    private Host() {}

    /** The host system device, after the module is initialised. */
    public static JDevice system() {
        ModInitializer.InitializeModule();
        return ModInitializer.deviceFactory().root();
    }

    /** The host system, discovered and every device read. */
    public static JDevice read() {
        JDevice system = system();
        system.Reenumerate();
        system.Refresh();
        return system;
    }

    /** The device's children in order. */
    public static List<JDevice> children(JDevice device) {
        List<JDevice> found = new ArrayList<>();
        JDeviceIterator it = device.getChildren();
        while (it.hasMoreElements()) found.add(it.increment());
        it.dispose();
        return found;
    }

    /** The first child; a peer with address 0 when there is none. */
    public static JDevice firstChild(JDevice device) {
        JDeviceIterator it = device.getChildren();
        JDevice first = it.increment();
        it.dispose();
        return first;
    }

    /** Every device of that "Type" at or below top, in search order. */
    public static List<JDevice> ofType(JDevice top, String type) {
        JDeviceFinder finder = top.finder();
        finder.Add(new JAttribute("Type", type));
        JDevice[] all = finder.findAll();
        finder.dispose();
        List<JDevice> found = new ArrayList<>();
        if (all != null) for (JDevice d : all) found.add(d);
        return found;
    }

    /** The controllers inside the host (not those of external enclosures), in search order. */
    public static List<JDevice> internalControllers(JDevice top) {
        List<JDevice> found = new ArrayList<>();
        for (JDevice d : ofType(top, "arraycontroller"))
            if (d.getValueFor("Location").equals("local")) found.add(d);
        return found;
    }

    /** The controller inside the host at that place in search order. */
    public static JDevice controller(JDevice top, int index) {
        return internalControllers(top).get(index);
    }

    /** Performs the device's bound operation with the arguments (name, value, ...); its value. */
    public static int perform(JDevice device, String operation, String... arguments) {
        JDeviceOperation op = device.getOperation(operation);
        Assert.assertTrue(operation, op.m_cppAddress != 0);
        for (int i = 0; i + 1 < arguments.length; i += 2) op.SetArgument(new JAttribute(arguments[i], arguments[i + 1]));
        JStatus status = device.perform(op);
        int value = status.getValue();
        status.dispose();
        return value;
    }

    /** The simulated library serves another host description; its host system, read again. */
    public static JDevice serve(String host) {
        Assert.assertTrue(host, TestHardware.useSimulatedHost(host));
        JDevice system = system();
        system.Reenumerate();
        system.Refresh();
        return system;
    }
}
