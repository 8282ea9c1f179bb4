package kilnmod;

/** The process-wide device factory. */
public class JDeviceFactory {
    public long m_cppAddress;
    /** Which object of that address this peer names; set by the engine. */
    public long m_cppSerial;

    public JDeviceFactory(long address) {
        m_cppAddress = address;
    }

    /** The host system device. */
    public native JDevice root();
}
