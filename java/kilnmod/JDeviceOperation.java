package kilnmod;

/** An operation bound to a device; the device owns it. */
public class JDeviceOperation {
    public long m_cppAddress;
    /** Which object of that address this peer names; set by the engine. */
    public long m_cppSerial;

    public JDeviceOperation(long address) {
        m_cppAddress = address;
    }

    public native String name();
    public native int type();
    public native JCapabilitySource capability();
    public native void ClearArgumentList();
    public native void ClearArgument(String name);
    public native void SetArgument(JAttribute argument);
}
