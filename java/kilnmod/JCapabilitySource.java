package kilnmod;

/** The allowed argument values and defaults an operation publishes; the operation owns them. */
public class JCapabilitySource {
    public long m_cppAddress;

    public JCapabilitySource(long address) {
        m_cppAddress = address;
    }

    public native boolean hasAttribute(String name);
    public native String getValueFor(String name);
    public native JAttributeIterator getAttributes();
}
