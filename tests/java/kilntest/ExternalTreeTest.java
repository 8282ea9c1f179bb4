package kilntest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import kilnmod.JDevice;
import org.junit.BeforeClass;
import org.junit.Test;
import org.w3c.dom.Document;

/** The external side of the default simulated host from Java: adapters, enclosures, switches. */
public class ExternalTreeTest {
    private static JDevice system;

    @BeforeClass
    public static void readTheHost() {
        system = Host.read();
    }

    private static JDevice only(List<JDevice> devices, String name, String value) {
        JDevice found = null;
        for (JDevice d : devices)
            if (d.getValueFor(name).equals(value)) {
                assertEquals("one device with " + name + " " + value, null, found);
                found = d;
            }
        assertNotNull("a device with " + name + " " + value, found);
        return found;
    }

    private static JDevice managedSwitch() {
        return only(Host.ofType(system, "fibreswitch"), "FibreSwitchName", "FS-Managed 16");
    }


    @Test
    public void theHostShowsItsAdaptersEnclosuresExternalControllersAndSwitches() throws Exception {
        List<JDevice> adapters = Host.ofType(system, "hostbusadapter");
        JDevice fibre = only(adapters, "WWN", "50060B0000A1B300");
        assertEquals("pci", fibre.getValueFor("BusType"));
        assertEquals("7", fibre.getValueFor("Slot"));
        only(adapters, "AccessID", "Wide SCSI Adapter");

        JDevice enclosure = only(Host.ofType(fibre, "subsystem"), "ChassisSerialNumber", "CH0007E2");
        assertEquals("Ok", enclosure.getValueFor("SubsystemStatus"));
        assertEquals("Rack 2 Shelf", enclosure.getValueFor("Boxname"));

        List<JDevice> controllers = Host.ofType(enclosure, "arraycontroller");
        assertEquals(1, controllers.size());
        JDevice controller = controllers.get(0);
        assertEquals("remote", controller.getValueFor("Location"));
        assertEquals("fibre", controller.getValueFor("BusType"));
        assertEquals("EB-8500", controller.getValueFor("ControllerName"));
        assertEquals("EB-8500 at Rack 2 Shelf", controller.getValueFor("FullName"));
        assertEquals("Ok", controller.getValueFor("ControllerStatus"));
        assertEquals("EB8500S0007", controller.getValueFor("SerialNumber"));
        assertEquals(2, Host.ofType(controller, "array").size());
        assertEquals(2, Host.ofType(controller, "logicaldrive").size());
        assertTrue(controller.hasOperation("OperationLockController"));
        assertFalse(controller.hasOperation("OperationUnlockController"));

        JDevice managed = managedSwitch();
        assertEquals("50060B0000C3E5F0", managed.getValueFor("WWN"));
        assertEquals(managed.getValueFor("UniqueID"), controller.getValueFor("FibreSwitchList"));
        assertEquals("True", managed.getValueFor("IPLinkActive"));
        assertEquals("Fabric switch, rack 2", managed.getValueFor("FibreSwitchDescription"));
        assertFalse(managed.hasAttribute("ReadCommunityString"));
        assertFalse(managed.hasAttribute("WriteCommunityString"));

        String xml = system.toXML();
        Document doc = XmlDocument.parse(xml);
        assertEquals(3, doc.getElementsByTagName("hostbusadapter").getLength());
        assertEquals(2, doc.getElementsByTagName("fibreswitch").getLength());
        assertFalse("the community texts are secrets", xml.contains("fabric-admin") || xml.contains("fabric-view"));
    }

    @Test
    public void rediscoveryKeepsTheSameExternalObjects() {
        String[] types = {"hostbusadapter", "subsystem", "arraycontroller", "fibreswitch"};
        List<JDevice> before = new ArrayList<>();
        for (String type : types) before.addAll(Host.ofType(system, type));
        system.Reenumerate();
        system.Reenumerate();
        List<JDevice> after = new ArrayList<>();
        for (String type : types) after.addAll(Host.ofType(system, type));
        assertEquals(before.size(), after.size());
        for (int i = 0; i < before.size(); ++i) {
            assertEquals(before.get(i).m_cppAddress, after.get(i).m_cppAddress);
            assertFalse(before.get(i).getValueFor("UniqueID").isEmpty());
        }
    }

    @Test
    public void theSwitchSettingsRoundTripAndTheWebPageOpensThroughThePlatform() throws Exception {
        JDevice managed = managedSwitch();
        assertEquals(1, Host.perform(managed, "OperationUpdateFibreSwitchSettings", "IPAddress", "192*-*168*-*7*-*7",
                "WriteCommunityString", "changed-admin"));
        managed = managedSwitch();
        assertEquals("192*-*168*-*7*-*7", managed.getValueFor("IPAddress"));
        // An update that leaves the address out keeps the one the switch holds.
        assertEquals(1, Host.perform(managed, "OperationUpdateFibreSwitchSettings", "IPSubnetMask", "255*-*255*-*0*-*0"));
        managed = managedSwitch();
        assertEquals("192*-*168*-*7*-*7", managed.getValueFor("IPAddress"));
        assertEquals("255*-*255*-*0*-*0", managed.getValueFor("IPSubnetMask"));
        assertFalse(system.toXML().contains("changed-admin"));

        Path opened = Paths.get(System.getenv("KILN_TEST_OPENED"));
        Files.deleteIfExists(opened);
        assertEquals(1, Host.perform(managed, "OperationSpawnFibreSwitchConfiguration"));
        List<String> lines = Files.readAllLines(opened, StandardCharsets.UTF_8);
        assertEquals(List.of("1|http://192.168.7.7/"), lines);
    }
}
