package kilnmod;

/** A search below a device. The peer owns the search until dispose. */
public class JDeviceFinder {
    public long m_cppAddress;

    public JDeviceFinder(long address) {
        m_cppAddress = address;
    }

    /** The attribute must have this value. */
    public native void Add(JAttribute criterion);
    /** An operation of this name must be bound. */
    public native void Add(String operationName);
    public native JDevice findFirst();
    /** Every match in search order, or null when nothing matches. */
    public native JDevice[] findAll();
    public native void dispose();
}
