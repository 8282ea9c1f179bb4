package kilnmod;

/** Module set-up: registration of the operations, then the device factory. */
public class ModInitializer {
    public static native void InitializeModule();
    public static native JDeviceFactory deviceFactory();
}
