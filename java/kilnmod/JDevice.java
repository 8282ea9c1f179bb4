package kilnmod;

/** A device of the engine's tree. The tree owns the device; an address of 0 stands for none. */
public class JDevice {
    public long m_cppAddress;
    /** Which object of that address this peer names; set by the engine. */
    public long m_cppSerial;

    public JDevice(long address) {
        m_cppAddress = address;
    }

    public native boolean hasParent();
    public native JDevice parent();
    public native boolean hasChild(JDevice device);
    public native JDeviceIterator getChildren();
    public native String toString();
    public native String toXML();
    public native JDeviceFinder finder();
    public native boolean hasAttribute(String name);
    public native String getValueFor(String name);
    public native JAttributeIterator getAttributes();
    public native boolean hasOperation(String name);
    public native void Reenumerate();
    public native void Refresh();
    /**
     * Subscribes callback (an object with a method NewEvent(JDevice)) to changes below this
     * device: every interval seconds, repeat times (-1: without end); inline runs the monitor in
     * this thread and returns when it ends.
     */
    public native void AddEventCallback(Object callback, long interval, long repeat, boolean inline);
    public native void ClearEventCallbacks();
    public native JDeviceOperation getOperation(String name);
    public native JStatus perform(JDeviceOperation operation);
}
