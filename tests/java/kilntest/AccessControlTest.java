package kilntest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertTrue;

import kilnmod.JAttributeIterator;
import kilnmod.JDevice;
import org.junit.Test;

/**
 * Access control of an enclosure that two hosts share: its state and lists, its initiators with
 * their names and host modes, and every change, made from this host and seen from the other.
 */
public class AccessControlTest {
    private static final String SERIAL = "EB8500S0900";
    private static final String OWN = "50060B0000112233";
    private static final String PEER = "500508B200712345";

    private static JDevice shelf(JDevice system) {
        for (JDevice d : Host.ofType(system, "arraycontroller"))
            if (d.getValueFor("SerialNumber").equals(SERIAL) && !d.getValueFor("ControllerStatus").equals("Shadow"))
                return d;
        return null;
    }

    private static JDevice initiator(JDevice controller, String id) {
        for (JDevice d : Host.ofType(controller, "initiator"))
            if (d.getValueFor("InitiatorID").equals(id)) return d;
        return null;
    }

    private static JDevice logicalDrive(JDevice controller, String number) {
        for (JDevice d : Host.ofType(controller, "logicaldrive"))
            if (d.getValueFor("DriveNumber").equals(number)) return d;
        return null;
    }



    /** No text of the tree holds either access-control key. */
    private static void assertNoKeys(JDevice system) {
        String xml = system.toXML();
        for (String key : new String[] {"Mk4Wz9Rc", "Pb7Tq2Lm", "4D6B34577A395263", "5062375471324C6D"}) {
            assertFalse(key, xml.contains(key));
            for (JDevice d : Host.ofType(system, "arraycontroller")) {
                JAttributeIterator it = d.getAttributes();
                while (it.hasMoreElements()) assertFalse(key, it.increment().m_value.contains(key));
                it.dispose();
            }
        }
    }

    @Test
    public void changesMadeHereAreSeenFromTheOtherHost() {
        String hostA = System.getenv("QUILLON_SIM_HOST");
        String hostB = System.getProperty("kilntest.fixtures") + "/access-peer-host.json";
        JDevice system = Host.read();
        JDevice shelf = shelf(system);
        assertNotNull(shelf);
        assertEquals("LMK2", shelf.getValueFor("LMKVersion"));
        assertEquals("disabled", shelf.getValueFor("LMKAccessControlState"));
        assertEquals("Local", initiator(shelf, OWN).getValueFor("Location"));
        assertEquals("Remote", initiator(shelf, PEER).getValueFor("Location"));
        assertEquals("Backup Host", initiator(shelf, PEER).getValueFor("ConnectionName"));
        assertEquals("Legacy Host", initiator(shelf, PEER).getValueFor("HostMode"));

        assertEquals(1, Host.perform(shelf, "OperationSetConnectionNames", "Add", OWN + "*-*Host A"));
        assertEquals("Host A", initiator(shelf, OWN).getValueFor("ConnectionName"));
        assertEquals(1, Host.perform(shelf, "OperationManageHostModes", "Manage", PEER + "*-*Cluster"));
        assertEquals("Cluster", initiator(shelf, PEER).getValueFor("HostMode"));
        assertEquals("Backup Host", initiator(shelf, PEER).getValueFor("ConnectionName"));
        assertEquals(801, Host.perform(shelf, "OperationManageHostModes", "Manage", PEER + "*-*No Such Mode"));

        assertFalse(shelf.hasOperation("OperationSetLMKACL"));
        assertEquals(1, Host.perform(shelf, "OperationSetLMKState", "LMKAccessControlState", "enabled"));
        assertEquals("enabled", shelf.getValueFor("LMKAccessControlState"));
        assertEquals(1, Host.perform(shelf, "OperationSetLMKACL", "Add", PEER));
        assertEquals(PEER, shelf.getValueFor("LMKAccessControlList"));
        JDevice drive = logicalDrive(shelf, "1");
        assertTrue(drive.hasOperation("OperationSetLMKACL"));
        assertEquals(1, Host.perform(drive, "OperationSetLMKACL", "Add", OWN));
        assertEquals(OWN, logicalDrive(shelf, "1").getValueFor("LMKAccessControlList"));
        assertNoKeys(system);

        // The other host reads what this one changed, and changes it back.
        system = Host.serve(hostB);
        shelf = shelf(system);
        assertNotNull(shelf);
        assertEquals("enabled", shelf.getValueFor("LMKAccessControlState"));
        assertEquals(PEER, shelf.getValueFor("LMKAccessControlList"));
        assertEquals(OWN, logicalDrive(shelf, "1").getValueFor("LMKAccessControlList"));
        assertEquals("Local", initiator(shelf, PEER).getValueFor("Location"));
        assertEquals("Remote", initiator(shelf, OWN).getValueFor("Location"));
        assertEquals("Host A", initiator(shelf, OWN).getValueFor("ConnectionName"));
        assertEquals("Cluster", initiator(shelf, PEER).getValueFor("HostMode"));
        assertEquals(1, Host.perform(shelf, "OperationSetLMKState", "LMKAccessControlState", "disabled"));
        assertNoKeys(system);

        system = Host.serve(hostA);
        shelf = shelf(system);
        assertEquals("disabled", shelf.getValueFor("LMKAccessControlState"));
        assertFalse(shelf.hasAttribute("LMKAccessControlList"));
        assertFalse(logicalDrive(shelf, "1").hasAttribute("LMKAccessControlList"));
    }
}
