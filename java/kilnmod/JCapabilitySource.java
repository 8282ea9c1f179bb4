package kilnmod;

/** The allowed argument values and defaults an operation publishes; the operation owns them. */
public class JCapabilitySource {
    public long m_cppAddress;
    /** Which object of that address this peer names; set by the engine. */
    public long m_cppSerial;

    public JCapabilitySource(long address) {
        m_cppAddress = address;
    }

    public native boolean hasAttribute(String name);
    public native String getValueFor(String name);
    public native JAttributeIterator getAttributes();
}
