package kilntest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertTrue;

import java.io.ByteArrayInputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.atomic.AtomicReference;
import javax.xml.parsers.DocumentBuilderFactory;
import kilnmod.JAttribute;
import kilnmod.JDevice;
import kilnmod.JDeviceFinder;
import kilnmod.JDeviceIterator;
import kilnmod.JDeviceOperation;
import kilnmod.JStatus;
import kilnmod.ModInitializer;
import org.junit.BeforeClass;
import org.junit.Test;
import org.w3c.dom.Document;

/** The default simulated host read through the real engine: the main road from Java. */
public class MainRoadTest {
    static {
        System.load(System.getProperty("kilnjni.library"));
    }

    private static JDevice system;

    @BeforeClass
    public static void readTheHost() {
        ModInitializer.InitializeModule();
        system = ModInitializer.deviceFactory().root();
        system.Reenumerate();
        system.Refresh();
    }

    static List<JDevice> children(JDevice device) {
        List<JDevice> found = new ArrayList<>();
        JDeviceIterator it = device.getChildren();
        while (it.hasMoreElements()) found.add(it.increment());
        it.dispose();
        return found;
    }

    static List<JDevice> ofType(JDevice top, String type) {
        JDeviceFinder finder = top.finder();
        finder.Add(new JAttribute("Type", type));
        JDevice[] all = finder.findAll();
        finder.dispose();
        List<JDevice> found = new ArrayList<>();
        if (all != null) for (JDevice d : all) found.add(d);
        return found;
    }

    /** The controllers inside the host, in tree order. */
    static List<JDevice> internalControllers(JDevice top) {
        List<JDevice> found = new ArrayList<>();
        for (JDevice d : ofType(top, "arraycontroller"))
            if (d.getValueFor("Location").equals("local")) found.add(d);
        return found;
    }

    @Test
    public void theHostShowsItsControllersArraysAndLogicalDrives() throws Exception {
        assertEquals(3, ofType(system, "arraycontroller").size());
        List<JDevice> controllers = internalControllers(system);
        assertEquals(2, controllers.size());
        JDevice first = controllers.get(0);
        assertEquals("RC-5300", first.getValueFor("ControllerName"));
        assertEquals("Ok", first.getValueFor("ControllerStatus"));
        assertEquals("RC-5300 in Slot 3b", first.getValueFor("FullName"));
        assertEquals("RC-6100", controllers.get(1).getValueFor("ControllerName"));
        assertTrue(first.hasOperation("OperationReadControllerInfo"));

        List<JDevice> arrays = ofType(first, "array");
        assertEquals(2, arrays.size());
        assertEquals("A", arrays.get(0).getValueFor("ArrayLetter"));
        assertEquals("0*-*1", arrays.get(0).getValueFor("DataDriveList"));
        assertEquals("B", arrays.get(1).getValueFor("ArrayLetter"));
        assertTrue(arrays.get(1).hasOperation("OperationCreateLogicalDrive"));

        assertEquals(7, ofType(system, "logicaldrive").size());
        List<JDevice> drives = new ArrayList<>();
        for (JDevice c : controllers) drives.addAll(ofType(c, "logicaldrive"));
        assertEquals(5, drives.size());
        JDevice ld0 = drives.get(0);
        assertEquals("raid1", ld0.getValueFor("RaidLevel"));
        assertEquals("Ok", ld0.getValueFor("Status"));
        assertFalse(ld0.getValueFor("VolumeUniqueID").isEmpty());

        String xml = system.toXML();
        Document doc = DocumentBuilderFactory.newInstance().newDocumentBuilder()
                .parse(new ByteArrayInputStream(xml.getBytes(StandardCharsets.UTF_8)));
        assertEquals(3, doc.getElementsByTagName("arraycontroller").getLength());
        assertEquals(7, doc.getElementsByTagName("logicaldrive").getLength());
    }

    @Test
    public void rediscoveryKeepsTheSameDevices() {
        List<JDevice> before = new ArrayList<>();
        for (String type : new String[] {"arraycontroller", "array", "logicaldrive"}) before.addAll(ofType(system, type));
        system.Reenumerate();
        system.Reenumerate();
        List<JDevice> after = new ArrayList<>();
        for (String type : new String[] {"arraycontroller", "array", "logicaldrive"}) after.addAll(ofType(system, type));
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
        final AtomicReference<Throwable> failure = new AtomicReference<>();
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < 6; ++t) {
            final int seed = t;
            Thread thread = new Thread(() -> {
                Random random = new Random(seed);
                try {
                    while (System.nanoTime() < end) {
                        List<JDevice> devices = ofType(system.parent(), levels[random.nextInt(levels.length)]);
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
                } catch (Throwable e) {
                    failure.compareAndSet(null, e);
                }
            });
            threads.add(thread);
            thread.start();
        }
        for (Thread thread : threads) {
            thread.join(120_000);
            assertFalse("a thread is still running: deadlock", thread.isAlive());
        }
        if (failure.get() != null) throw new AssertionError(failure.get());
        assertTrue(actions.get() > 6);
        assertEquals(3, ofType(system, "arraycontroller").size());
        assertEquals(7, ofType(system, "logicaldrive").size());
    }
}
