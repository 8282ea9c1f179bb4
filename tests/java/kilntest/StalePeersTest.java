package kilntest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNull;

import kilnmod.JAttribute;
import kilnmod.JAttributeIterator;
import kilnmod.JCapabilitySource;
import kilnmod.JDevice;
import kilnmod.JDeviceFactory;
import kilnmod.JDeviceFinder;
import kilnmod.JDeviceIterator;
import kilnmod.JDeviceOperation;
import kilnmod.JStatus;
import org.junit.Before;
import org.junit.Test;

/** Peers whose native object is gone, or never was, answer as for address 0. */
public class StalePeersTest {
    private static final String CONFIGURE = "OperationConfigureTestController";
    private JDevice system;

    @Before
    public void setUp() {
        system = TestHardware.fresh();
        system.Reenumerate();
    }

    private JDevice controller() {
        return Host.firstChild(system);
    }

    static void everyDeviceNative(JDevice dead, JDevice live, JDeviceOperation liveOperation) {
        assertFalse(dead.hasParent());
        assertEquals(0, dead.parent().m_cppAddress);
        assertFalse(dead.hasChild(live));
        assertFalse(live.hasChild(dead));
        JDeviceIterator children = dead.getChildren();
        assertFalse(children.hasMoreElements());
        assertEquals(0, children.increment().m_cppAddress);
        children.dispose();
        assertEquals("", dead.toString());
        assertEquals("", dead.toXML());
        JDeviceFinder finder = dead.finder();
        finder.Add(new JAttribute("Type", "array"));
        finder.Add("OperationRefreshDevice");
        assertEquals(0, finder.findFirst().m_cppAddress);
        assertNull(finder.findAll());
        finder.dispose();
        assertFalse(dead.hasAttribute("Type"));
        assertEquals("", dead.getValueFor("Type"));
        JAttributeIterator attributes = dead.getAttributes();
        assertFalse(attributes.hasMoreElements());
        assertNull(attributes.increment());
        attributes.dispose();
        assertFalse(dead.hasOperation(CONFIGURE));
        dead.Reenumerate();
        dead.Refresh();
        dead.AddEventCallback(new EventCollector(), 1, 1, true);
        dead.AddEventCallback(new EventCollector(), 1, 1, false);
        dead.ClearEventCallbacks();
        assertEquals(0, dead.getOperation(CONFIGURE).m_cppAddress);
        JStatus status = dead.perform(liveOperation);
        assertEquals(3, status.getValue());
        status.dispose();
    }

    static void everyOperationNative(JDeviceOperation dead) {
        assertEquals("", dead.name());
        assertEquals(0, dead.type());
        JCapabilitySource caps = dead.capability();
        assertEquals(0, caps.m_cppAddress);
        assertFalse(caps.hasAttribute("RaidLevel"));
        assertEquals("", caps.getValueFor("RaidLevel"));
        assertFalse(caps.getAttributes().hasMoreElements());
        dead.ClearArgumentList();
        dead.ClearArgument("RaidLevel");
        dead.SetArgument(new JAttribute("RaidLevel", "raid0"));
        dead.SetArgument(null);
    }

    @Test
    public void aDeviceRemovedByReenumeration() {
        JDevice gone = controller();
        JDeviceOperation goneOperation = gone.getOperation(CONFIGURE);
        JCapabilitySource goneCaps = goneOperation.capability();
        JDeviceIterator walking = gone.getChildren();
        TestHardware.removeController("ctrl1");
        TestHardware.set("ctrl2", "Status", "Ok");
        system.Reenumerate();
        JDevice live = controller();
        JDeviceOperation liveOperation = live.getOperation(CONFIGURE);
        everyDeviceNative(gone, live, liveOperation);
        everyOperationNative(goneOperation);
        assertEquals("", goneCaps.getValueFor("DefaultRaidLevel"));
        // The iterator walks its snapshot; the array it yields is gone with its controller.
        assertEquals("", walking.increment().getValueFor("Type"));
        walking.dispose();
        JStatus status = live.perform(goneOperation);
        assertEquals(3, status.getValue());
        assertEquals("", status.getDescription());
        status.dispose();
    }

    @Test
    public void aPeerNeverNamesTheDeviceThatTookItsAddress() {
        TestHardware.recycleControllers(true);
        try {
            TestHardware.reset();
            TestHardware.set("ctrl5", "Status", "Ok");
            system.Reenumerate();
            JDevice gone = controller();
            JDeviceOperation goneOperation = gone.getOperation(CONFIGURE);
            TestHardware.removeController("ctrl5");
            system.Reenumerate();
            assertEquals("", gone.toString());  // its address is free now
            TestHardware.set("ctrl9", "Status", "Ok");
            system.Reenumerate();
            JDevice newcomer = controller();
            assertEquals(system.toString() + "-ctrl9", newcomer.toString());
            assertEquals("the newcomer reuses the freed address", gone.m_cppAddress, newcomer.m_cppAddress);
            everyDeviceNative(gone, newcomer, newcomer.getOperation(CONFIGURE));
            everyOperationNative(goneOperation);
            assertEquals(system.toString() + "-ctrl9", newcomer.toString());
            // A copy of the newcomer's address in a forged peer names nothing either.
            everyDeviceNative(new JDevice(newcomer.m_cppAddress), newcomer, newcomer.getOperation(CONFIGURE));
        } finally {
            TestHardware.recycleControllers(false);
        }
    }

    @Test
    public void anOperationReplacedByARebuild() {
        JDevice live = controller();
        JDeviceOperation old = live.getOperation(CONFIGURE);
        system.Refresh();  // rebinds every operation list
        everyOperationNative(old);
        JDeviceOperation fresh = live.getOperation(CONFIGURE);
        assertEquals(CONFIGURE, fresh.name());
    }

    @Test
    public void forgedAndDisposedPeers() {
        JDevice live = controller();
        JDeviceOperation liveOperation = live.getOperation(CONFIGURE);
        for (long address : new long[] {0, 1, 0x1000, -1, live.m_cppAddress + 8, liveOperation.m_cppAddress}) {
            everyDeviceNative(new JDevice(address), live, liveOperation);
            everyOperationNative(new JDeviceOperation(address == liveOperation.m_cppAddress ? live.m_cppAddress : address));
            JStatus status = new JStatus(address);
            assertEquals(0, status.getValue());
            assertEquals("", status.getDescription());
            assertFalse(status.isGood());
            status.dispose();
            JDeviceIterator it = new JDeviceIterator(address, address);
            assertFalse(it.hasMoreElements());
            it.dispose();
            assertEquals(0, new JDeviceFactory(address).root().m_cppAddress);
            assertFalse(new JCapabilitySource(address).hasAttribute("Type"));
        }
        // An owning peer's address copied into a peer of another class.
        JAttributeIterator attributes = live.getAttributes();
        JDeviceIterator mixed = new JDeviceIterator(attributes.m_cppAddress, attributes.m_cppEndAddress);
        assertFalse(mixed.hasMoreElements());
        attributes.dispose();
        assertFalse(attributes.hasMoreElements());
        assertNull(attributes.increment());
        attributes.dispose();
    }
}
