package kilnmod;

/** Attributes in name order as they were when the iterator was made. Owned until dispose. */
public class JAttributeIterator {
    public long m_cppAddress;
    public long m_cppEndAddress;

    public JAttributeIterator(long address, long endAddress) {
        m_cppAddress = address;
        m_cppEndAddress = endAddress;
    }

    public native boolean hasMoreElements();
    public native JAttribute increment();
    public native void dispose();
}
