package kilntest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicLong;
import kilnmod.JDevice;
import kilnmod.JDeviceOperation;
import kilnmod.JStatus;
import org.junit.BeforeClass;
import org.junit.Test;
import org.w3c.dom.Document;

/** The default simulated host read through the real engine: the main road from Java. */
public class MainRoadTest {
    private static JDevice system;

    @BeforeClass
    public static void readTheHost() {
        system = Host.read();
    }

    @Test
    public void theHostShowsItsControllersArraysAndLogicalDrives() throws Exception {
        assertEquals(3, Host.ofType(system, "arraycontroller").size());
        List<JDevice> controllers = Host.internalControllers(system);
        assertEquals(2, controllers.size());
        JDevice first = controllers.get(0);
        assertEquals("RC-5300", first.getValueFor("ControllerName"));
        assertEquals("Ok", first.getValueFor("ControllerStatus"));
        assertEquals("RC-5300 in Slot 3b", first.getValueFor("FullName"));
        assertEquals("RC-6100", controllers.get(1).getValueFor("ControllerName"));
        assertTrue(first.hasOperation("OperationReadControllerInfo"));

        List<JDevice> arrays = Host.ofType(first, "array");
        assertEquals(2, arrays.size());
        assertEquals("A", arrays.get(0).getValueFor("ArrayLetter"));
        assertEquals("0*-*1", arrays.get(0).getValueFor("DataDriveList"));
        assertEquals("B", arrays.get(1).getValueFor("ArrayLetter"));
        assertTrue(arrays.get(1).hasOperation("OperationCreateLogicalDrive"));

        assertEquals(7, Host.ofType(system, "logicaldrive").size());
        List<JDevice> drives = new ArrayList<>();
        for (JDevice c : controllers) drives.addAll(Host.ofType(c, "logicaldrive"));
        assertEquals(5, drives.size());
        JDevice ld0 = drives.get(0);
        assertEquals("raid1", ld0.getValueFor("RaidLevel"));
        assertEquals("Ok", ld0.getValueFor("Status"));
        assertFalse(ld0.getValueFor("VolumeUniqueID").isEmpty());

        String xml = system.toXML();
        Document doc = XmlDocument.parse(xml);
        assertEquals(3, doc.getElementsByTagName("arraycontroller").getLength());
        assertEquals(7, doc.getElementsByTagName("logicaldrive").getLength());
    }

    @Test
    public void rediscoveryKeepsTheSameDevices() {
        List<JDevice> before = new ArrayList<>();
        for (String type : new String[] {"arraycontroller", "array", "logicaldrive"}) before.addAll(Host.ofType(system, type));
        system.Reenumerate();
        system.Reenumerate();
        List<JDevice> after = new ArrayList<>();
        for (String type : new String[] {"arraycontroller", "array", "logicaldrive"}) after.addAll(Host.ofType(system, type));
        assertEquals(before.size(), after.size());
        for (int i = 0; i < before.size(); ++i) {
            assertEquals(before.get(i).m_cppAddress, after.get(i).m_cppAddress);
            assertNotEquals("", before.get(i).getValueFor("UniqueID"));  // the old peer is live and not stale
        }
    }

    @Test
    public void threadsAtEveryLevelAtOnceDoNotDeadlock() throws Exception {
        final String[] levels = {"System", "arraycontroller", "array", "logicaldrive"};
        final long end = System.nanoTime() + 3_000_000_000L;
        final AtomicLong actions = new AtomicLong();
        Together.run(6, random -> {
            while (System.nanoTime() < end) {
                List<JDevice> devices = Host.ofType(system.parent(), levels[random.nextInt(levels.length)]);
                if (devices.isEmpty()) continue;
                JDevice d = devices.get(random.nextInt(devices.size()));
                switch (random.nextInt(4)) {
                    case 0: d.Reenumerate(); break;
                    case 1: d.Refresh(); break;
                    case 2: {
                        JDeviceOperation op = d.getOperation(
                                random.nextBoolean() ? "OperationReenumerateDevice" : "OperationRefreshDevice");
                        if (op.m_cppAddress != 0) {
                            JStatus s = d.perform(op);
                            s.dispose();
                        }
                        break;
                    }
                    default: d.toXML(); break;
                }
                actions.incrementAndGet();
            }
        });
        assertTrue(actions.get() > 6);
        assertEquals(3, Host.ofType(system, "arraycontroller").size());
        assertEquals(7, Host.ofType(system, "logicaldrive").size());
    }
}
