package kilnmod;

/** The process-wide device factory. */
public class JDeviceFactory {
    public long m_cppAddress;

    public JDeviceFactory(long address) {
        m_cppAddress = address;
    }

    /** The host system device. */
    public native JDevice root();
}
