package kilntest;

/** The simulated library's log of controller commands, read from the test library. */
public final class RequestLog {
    static {
        System.load(System.getProperty("kilnjni.library"));
        System.load(System.getProperty("kilntest.library"));
    }

    private RequestLog() {}

    public static native void clear();
    /** The data the latest command with this opcode carried to the controller, or null. */
    public static native byte[] lastData(int opcode);
    public static native int count(int opcode);
    /** Whether any request since the last clear carried these bytes, in its command block or data. */
    public static native boolean carries(byte[] bytes);
}
