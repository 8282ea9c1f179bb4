package kilntest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertThrows;
import static org.junit.Assert.assertTrue;

import java.lang.ref.WeakReference;
import java.nio.charset.StandardCharsets;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import java.util.function.BooleanSupplier;
import kilnmod.JDevice;
import org.junit.Before;
import org.junit.Test;

public class EventsTest {
    private JDevice system;

    @Before
    public void setUp() {
        system = TestHardware.fresh();
        TestHardware.set("ctrl3", "Status", "Ok");
        TestHardware.addArray("ctrl3", "C");
        system.Reenumerate();
    }

    // Monitors pass once a second; a loaded machine (the sanitizer run beside the others) may take
    // many seconds for the passes a check waits for, so only a wait of a minute counts as never.
    static void eventually(BooleanSupplier condition) throws InterruptedException {
        final long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(60);
        while (!condition.getAsBoolean() && System.nanoTime() < deadline) Thread.sleep(5);
        assertTrue(condition.getAsBoolean());
    }

    // Threads that a test did not start: an earlier test's monitor may still be ending, so a
    // count could match by chance; only a thread beyond those alive before means one was left.
    static boolean noThreadBeyond(Set<Thread> before) {
        return before.containsAll(Thread.getAllStackTraces().keySet());
    }

    static String describe(Map<String, String> r) {
        String change = r.containsKey("AttributeName")
                ? " " + r.get("AttributeName") + ":" + r.get("OldValue") + "->" + r.get("NewValue") : "";
        return r.get("EventQualifier") + " " + r.get("UniqueID") + change + " @" + r.get("NodeUniqueID");
    }

    @Test
    public void inlineSubscriptionDeliversTheChangesOfOnePassAndLeavesTheLiveTree() {
        final String live = system.toXML();
        TestHardware.set("ctrl1", "Status", "Failed");
        TestHardware.removeController("ctrl3");
        TestHardware.set("ctrl2", "Model", "M2");
        TestHardware.addArray("ctrl2", "B");
        EventCollector collector = new EventCollector();
        system.AddEventCallback(collector, 1, 1, true);

        final String s = system.toString();
        List<String> seen = new ArrayList<>();
        for (Map<String, String> r : collector.records) seen.add(describe(r));
        assertEquals(List.of(
                "changed " + s + "-ctrl1 Status:Ok->Failed @" + s + "-ctrl1",
                "deleted " + s + "-ctrl3 @" + s + "-ctrl3",
                "deleted " + s + "-ctrl3-C @" + s + "-ctrl3",
                "new " + s + "-ctrl2 @" + s + "-ctrl2",
                "new " + s + "-ctrl2-B @" + s + "-ctrl2"), seen);
        for (Map<String, String> r : collector.records) {
            assertEquals("Event", r.get("Type"));
            assertEquals("2004:7:3:9:7:5", r.get("EventTimeStamp"));
        }
        Map<String, String> added = collector.records.get(3);
        assertEquals("arraycontroller", added.get("EventDeviceType"));
        assertEquals("M2", added.get("Model"));
        assertEquals("array", collector.records.get(4).get("EventDeviceType"));

        assertEquals(live, system.toXML());
        EventCollector more = new EventCollector();
        system.AddEventCallback(more, 1, 3, true);
        assertEquals(5, more.records.size());  // the first pass only: the copy keeps its state
        assertEquals(live, system.toXML());
    }

    @Test
    public void repeatZeroDeliversNothingAndRecordPeersDieWithTheirCall() {
        TestHardware.set("ctrl1", "Status", "Failed");
        EventCollector none = new EventCollector();
        system.AddEventCallback(none, 1, 0, true);
        assertTrue(none.records.isEmpty());

        EventCollector one = new EventCollector();
        system.AddEventCallback(one, 1, 1, true);
        assertEquals(1, one.records.size());
        JDevice gone = one.peers.get(0);
        assertFalse(gone.hasAttribute("Type"));
        assertEquals("", gone.getValueFor("Type"));
        assertEquals("", gone.toXML());
        assertFalse(gone.getAttributes().hasMoreElements());
    }

    @Test
    public void asynchronousMonitorsStopForGoodWhenClearEventCallbacksReturns() throws Exception {
        final Set<Thread> threadsBefore = Thread.getAllStackTraces().keySet();
        TestHardware.setTicking("ctrl1", true);
        EventCollector collector = new EventCollector();
        system.AddEventCallback(collector, 1, -1, false);
        system.AddEventCallback(collector, 1, -1, false);
        eventually(() -> collector.records.size() >= 6);
        system.ClearEventCallbacks();
        final int seen = collector.records.size();
        Thread.sleep(100);
        assertEquals(seen, collector.records.size());
        assertEquals("ReadCount", collector.records.get(0).get("AttributeName"));
        // The monitor threads detached from the virtual machine when they ended.
        assertTrue(noThreadBeyond(threadsBefore));
    }

    @Test
    public void clearingFromInsideNewEventStopsThatMonitor() throws Exception {
        TestHardware.setTicking("ctrl1", true);
        final Set<Thread> threadsBefore = Thread.getAllStackTraces().keySet();
        EventCollector collector = new EventCollector() {
            @Override
            void onEvent(JDevice event) {
                system.ClearEventCallbacks();
            }
        };
        system.AddEventCallback(collector, 1, -1, false);
        eventually(() -> noThreadBeyond(threadsBefore) && collector.records.size() == 1);
        Thread.sleep(50);
        assertEquals(1, collector.records.size());
    }

    @Test
    public void theCallbackIsReleasedWhenItsMonitorEnds() throws Exception {
        // Asynchronous, never delivering.
        EventCollector quiet = new EventCollector();
        WeakReference<EventCollector> ref = new WeakReference<>(quiet);
        system.AddEventCallback(quiet, 1, 0, false);
        quiet = null;
        eventually(() -> {
            System.gc();
            return ref.get() == null;
        });
        // Inline, delivering.
        TestHardware.set("ctrl1", "Status", "Failed");
        EventCollector inline = new EventCollector();
        WeakReference<EventCollector> inlineRef = new WeakReference<>(inline);
        system.AddEventCallback(inline, 1, 1, true);
        assertEquals(1, inline.records.size());
        inline = null;
        eventually(() -> {
            System.gc();
            return inlineRef.get() == null;
        });
    }

    @Test
    public void repeatCountsBeyondThirtyTwoBitsRun() throws Exception {
        TestHardware.setTicking("ctrl1", true);
        for (long repeat : new long[] {1L << 31, (1L << 32) - 1, 1L << 32, (1L << 32) + 1, Long.MAX_VALUE, -2}) {
            EventCollector collector = new EventCollector();
            system.AddEventCallback(collector, 1, repeat, false);
            eventually(() -> collector.records.size() >= 2);
            system.ClearEventCallbacks();
        }
    }

    @Test
    public void aRunningMonitorDoesNotKeepTheVirtualMachineAlive() throws Exception {
        ProcessBuilder builder = new ProcessBuilder(
                Paths.get(System.getProperty("java.home"), "bin", "java").toString(), "-Xcheck:jni",
                "-Dkilnjni.library=" + System.getProperty("kilnjni.library"),
                "-Dkilntest.library=" + System.getProperty("kilntest.library"),
                "-cp", System.getProperty("java.class.path"), MonitorThenReturn.class.getName());
        builder.redirectErrorStream(true);
        Process program = builder.start();
        final boolean ended = program.waitFor(120, TimeUnit.SECONDS);
        if (!ended) program.destroyForcibly().waitFor();
        String output = new String(program.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertTrue("still running after main returned:\n" + output, ended);
        assertEquals(output, 0, program.exitValue());
        assertTrue(output, output.contains("delivered"));
        assertFalse(output, output.contains("WARNING"));
    }

    @Test
    public void anObjectWithoutNewEventStartsNoMonitor() {
        assertThrows(NoSuchMethodError.class, () -> system.AddEventCallback(new Object(), 1, 1, true));
        system.AddEventCallback(null, 1, 1, true);
    }
}
