package kilnmod;

/** The children of a device as they were when the iterator was made. Owned until dispose. */
public class JDeviceIterator {
    public long m_cppAddress;
    public long m_cppEndAddress;

    public JDeviceIterator(long address, long endAddress) {
        m_cppAddress = address;
        m_cppEndAddress = endAddress;
    }

    public native boolean hasMoreElements();
    public native JDevice increment();
    public native void dispose();
}
