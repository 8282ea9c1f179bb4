package kilnmod;

/** The result of an operation. The peer owns its copy until dispose. */
public class JStatus {
    public long m_cppAddress;

    public JStatus(long address) {
        m_cppAddress = address;
    }

    public native int getValue();
    public native String getDescription();
    public native boolean isGood();
    public native void dispose();
}
