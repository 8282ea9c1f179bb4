package kilntest;

import java.nio.charset.StandardCharsets;
import kilnmod.JDevice;
import kilnmod.ModInitializer;

/** The scripted hardware of the test library: controllers with attributes and arrays. */
public final class TestHardware {
    static {
        System.load(System.getProperty("kilnjni.library"));
        System.load(System.getProperty("kilntest.library"));
    }

    private TestHardware() {}

    /** Registers the test operations and installs a clock that reads 2004-07-03 09:07:05. */
    public static native void install();
    public static native void reset();
    /** The simulated library serves the host of that description from now on. */
    public static native boolean useSimulatedHost(String path);
    public static native void setAttribute(String controller, String name, byte[] value);
    public static native void removeController(String controller);
    public static native void addArray(String controller, String array);
    /** While on, a new controller takes the address of the controller freed last. */
    public static native void recycleControllers(boolean on);
    /** A ticking controller shows a "ReadCount" that grows with every read. */
    public static native void setTicking(String controller, boolean on);

    public static void set(String controller, String name, String value) {
        setAttribute(controller, name, value.getBytes(StandardCharsets.UTF_8));
    }

    /** The host system over fresh hardware: controller "ctrl1" (Status Ok) with array "A". */
    public static JDevice fresh() {
        JDevice system = system();
        reset();
        set("ctrl1", "Status", "Ok");
        addArray("ctrl1", "A");
        return system;
    }

    /** The host system, after the module is initialised and the test hardware is in place. */
    public static JDevice system() {
        ModInitializer.InitializeModule();
        install();
        return Host.system();
    }
}
