package kilntest;

/** Configuration records of the simulated controllers, read from the test library. */
public final class ChangeRecords {
    static {
        System.load(System.getProperty("kilnjni.library"));
        System.load(System.getProperty("kilntest.library"));
    }

    private ChangeRecords() {}

    public static native void clear();
    /** The data of every configuration change the controllers received since the last clear. */
    public static native byte[][] changes();
    /** The record a controller holds for a logical drive, or null. */
    public static native byte[] record(String controller, int number);
}
