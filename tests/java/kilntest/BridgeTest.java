package kilntest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import kilnmod.JAttribute;
import kilnmod.JAttributeIterator;
import kilnmod.JCapabilitySource;
import kilnmod.JDevice;
import kilnmod.JDeviceFinder;
import kilnmod.JDeviceIterator;
import kilnmod.JDeviceOperation;
import kilnmod.JStatus;
import kilnmod.ModInitializer;
import org.junit.Before;
import org.junit.Test;
import org.w3c.dom.Element;

public class BridgeTest {
    private static final String CONFIGURE = "OperationConfigureTestController";
    private JDevice system;
    private JDevice ctrl1;
    private JDevice ctrl2;

    @Before
    public void setUp() {
        system = TestHardware.fresh();
        TestHardware.set("ctrl2", "Status", "Failed");
        system.Reenumerate();
        List<JDevice> children = Host.children(system);
        assertEquals(2, children.size());
        ctrl1 = children.get(0);
        ctrl2 = children.get(1);
    }

    @Test
    public void treeNavigationAndThePeerForNone() {
        assertTrue(system.hasParent());
        JDevice root = system.parent();
        assertEquals("ModRoot", root.getValueFor("Type"));
        assertFalse(root.hasParent());
        assertEquals(0, root.parent().m_cppAddress);
        assertTrue(system.hasChild(ctrl1));
        assertFalse(ctrl1.hasChild(system));
        assertEquals("ctrl1", ctrl1.toString().substring(system.toString().length() + 1));
        assertEquals(ctrl1.getValueFor("UniqueID"), ctrl1.toString());
        assertEquals(ModInitializer.deviceFactory().m_cppAddress, ModInitializer.deviceFactory().m_cppAddress);
        assertEquals(system.m_cppAddress, ModInitializer.deviceFactory().root().m_cppAddress);
    }

    @Test
    public void iteratorsEndCleanly() {
        JDeviceIterator it = ctrl1.getChildren();
        assertTrue(it.hasMoreElements());
        assertEquals("array", it.increment().getValueFor("Type"));
        assertFalse(it.hasMoreElements());
        assertEquals(0, it.increment().m_cppAddress);
        assertFalse(it.hasMoreElements());
        it.dispose();
        assertEquals(0, it.m_cppAddress);
        assertEquals(0, it.m_cppEndAddress);
        it.dispose();

        JAttributeIterator attributes = ctrl1.getAttributes();
        List<String> names = new ArrayList<>();
        while (attributes.hasMoreElements()) {
            JAttribute a = attributes.increment();
            names.add(a.m_name + "=" + a.m_value);
        }
        assertNull(attributes.increment());
        attributes.dispose();
        assertEquals(List.of("Status=Ok", "Type=arraycontroller", "UniqueID=" + ctrl1.toString()), names);
        assertEquals("", ctrl1.getValueFor("NoSuchAttribute"));
        assertFalse(ctrl1.hasAttribute("NoSuchAttribute"));
        assertTrue(ctrl1.hasOperation(CONFIGURE));
    }

    @Test
    public void performRunsThisDevicesInstanceAndOwnsItsStatus() {
        JDeviceOperation op = ctrl1.getOperation(CONFIGURE);
        assertEquals(CONFIGURE, op.name());
        assertEquals(1, op.type());
        op.SetArgument(new JAttribute("RaidLevel", "raid0"));
        op.SetArgument(new JAttribute("Name", "Z\u00fcrich \ud83d\ude00"));
        JStatus status = ctrl1.perform(op);
        assertTrue(status.isGood());
        assertEquals(1, status.getValue());
        assertEquals("Name=Z\u00fcrich \ud83d\ude00;RaidLevel=raid0;", status.getDescription());
        // The arguments are gone after the run: an empty description becomes the name.
        JStatus again = ctrl1.perform(op);
        assertEquals(CONFIGURE, again.getDescription());

        // An instance of another device: this device's own one runs, without those arguments.
        JDeviceOperation foreign = ctrl2.getOperation(CONFIGURE);
        foreign.SetArgument(new JAttribute("RaidLevel", "raid5"));
        assertEquals(CONFIGURE, ctrl1.perform(foreign).getDescription());
        foreign.ClearArgumentList();
        foreign.SetArgument(new JAttribute("A", "1"));
        foreign.SetArgument(new JAttribute("B", "2"));
        foreign.ClearArgument("A");
        assertEquals("B=2;", ctrl2.perform(foreign).getDescription());

        // A name this device has not bound: value 3 with the name.
        JStatus missing = system.perform(op);
        assertEquals(3, missing.getValue());
        assertEquals(CONFIGURE, missing.getDescription());
        assertEquals(0, system.getOperation("OperationNothing").m_cppAddress);

        status.dispose();
        assertEquals(0, status.m_cppAddress);
        status.dispose();
        assertEquals(0, status.getValue());
        assertEquals("", status.getDescription());
        assertEquals(CONFIGURE, again.getDescription());  // each status owns its copy
        again.dispose();
        missing.dispose();
    }

    @Test
    public void capabilitiesOnlyWhereAnOperationPublishesThem() {
        assertEquals(0, ctrl1.getOperation("OperationReadTestController").capability().m_cppAddress);
        assertEquals(0, ctrl1.getOperation("OperationReadTestController").type());
        assertEquals(2, ctrl1.getOperation("OperationDiscoverTestArrays").type());
        JCapabilitySource caps = ctrl1.getOperation(CONFIGURE).capability();
        assertNotEquals(0, caps.m_cppAddress);
        assertEquals("raid5", caps.getValueFor("DefaultRaidLevel"));
        assertTrue(caps.hasAttribute("RaidLevel"));
        assertEquals("raid0*-*raid5", caps.getValueFor("RaidLevel"));
        JAttributeIterator it = caps.getAttributes();
        List<String> names = new ArrayList<>();
        while (it.hasMoreElements()) names.add(it.increment().m_name);
        it.dispose();
        assertEquals(List.of("DefaultRaidLevel", "RaidLevel", "Type"), names);
    }

    @Test
    public void findersInSearchOrder() {
        JDeviceFinder finder = system.finder();
        finder.Add(new JAttribute("Type", "arraycontroller"));
        JDevice[] all = finder.findAll();
        assertEquals(2, all.length);
        assertEquals(ctrl1.m_cppAddress, all[0].m_cppAddress);
        assertEquals(ctrl1.m_cppAddress, finder.findFirst().m_cppAddress);
        finder.Add(CONFIGURE);
        finder.Add(new JAttribute("Status", "Failed"));
        assertEquals(1, finder.findAll().length);
        assertEquals(ctrl2.m_cppAddress, finder.findFirst().m_cppAddress);
        finder.Add(new JAttribute("Status", "Ok"));
        assertNull(finder.findAll());
        assertEquals(0, finder.findFirst().m_cppAddress);
        finder.dispose();
        assertEquals(0, finder.m_cppAddress);
        assertNull(finder.findAll());
        finder.dispose();
    }

    @Test
    public void textsFromTheHardwareReachJavaWhole() throws Exception {
        TestHardware.setAttribute("ctrl1", "Firmware", new byte[] {0, 0, 0, 0});
        TestHardware.setAttribute("ctrl1", "Latin", new byte[] {'A', (byte) 0xE9, (byte) 0x80});
        TestHardware.set("ctrl1", "Utf8", "Z\u00fcrich \ud83d\ude00");
        system.Reenumerate();
        assertEquals("\0\0\0\0", ctrl1.getValueFor("Firmware"));
        assertEquals("A\u00e9\u0080", ctrl1.getValueFor("Latin"));
        assertEquals("Z\u00fcrich \ud83d\ude00", ctrl1.getValueFor("Utf8"));
        // The XML leaves out what it cannot carry.
        String xml = system.toXML();
        assertTrue(xml.endsWith("</System>\n"));
        Element controller = (Element) XmlDocument.parse(xml).getElementsByTagName("arraycontroller").item(0);
        Map<String, String> rendered = XmlDocument.attributes(controller);
        assertEquals("", rendered.get("Firmware"));
        assertEquals("A\u00e9\u0080", rendered.get("Latin"));
        assertEquals("Z\u00fcrich \ud83d\ude00", rendered.get("Utf8"));
        // Java texts go in as modified UTF-8: the same bytes as the hardware's for these characters.
        TestHardware.set("ctrl1", "Town", "Z\u00fcrich \u20ac");
        system.Reenumerate();
        JDeviceFinder finder = system.finder();
        finder.Add(new JAttribute("Town", "Z\u00fcrich \u20ac"));
        assertEquals(ctrl1.m_cppAddress, finder.findFirst().m_cppAddress);
        finder.dispose();
    }

    @Test
    public void refreshIsRecursiveAndReenumerateRemovesWhatIsGone() {
        TestHardware.set("ctrl1", "Status", "Rebuilding");
        system.Refresh();
        assertEquals("Rebuilding", ctrl1.getValueFor("Status"));
        TestHardware.removeController("ctrl2");
        system.Reenumerate();
        assertEquals(1, Host.children(system).size());
        assertFalse(system.hasChild(ctrl2));
    }
}
