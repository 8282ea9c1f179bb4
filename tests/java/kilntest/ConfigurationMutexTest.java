package kilntest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import java.io.BufferedReader;
import java.io.File;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.atomic.AtomicInteger;
import kilnmod.JDevice;
import kilnmod.JDeviceOperation;
import kilnmod.JStatus;
import org.junit.Test;

/** The machine-wide configuration mutex from Java, against a second process that holds it. */
public class ConfigurationMutexTest {
    static {
        System.load(System.getProperty("kilnjni.library"));
    }

    private static final String CAPTURE = "OperationCaptureConfigurationMutex";
    private static final String RELEASE = "OperationReleaseConfigurationMutex";

    /** Another JVM with the library, driven line by line. */
    private static final class OtherProcess implements AutoCloseable {
        private final Process process;
        private final Writer commands;
        private final BufferedReader answers;

        OtherProcess() throws Exception {
            String java = System.getProperty("java.home") + File.separator + "bin" + File.separator + "java";
            process = new ProcessBuilder(java, "-Dkilnjni.library=" + System.getProperty("kilnjni.library"),
                    "-cp", System.getProperty("java.class.path"), "kilntest.MutexHolder")
                    .redirectError(ProcessBuilder.Redirect.INHERIT).start();
            commands = new OutputStreamWriter(process.getOutputStream(), StandardCharsets.UTF_8);
            answers = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
            assertEquals("ready", answers.readLine());
        }

        String command(String line) throws Exception {
            commands.write(line + "\n");
            commands.flush();
            return answers.readLine();
        }

        @Override
        public void close() throws Exception {
            commands.close();
            assertEquals(0, process.waitFor());
        }
    }

    private static String state(JDevice system) {
        return system.getValueFor("ConfigurationMutexState");
    }

    private static void perform(JDevice system, String name) {
        JDeviceOperation operation = system.getOperation(name);
        assertTrue(name + " is offered", operation.m_cppAddress != 0);
        JStatus status = system.perform(operation);
        assertEquals(status.getDescription(), 1, status.getValue());
        status.dispose();
    }

    private static void onOtherThread(Runnable r) throws InterruptedException {
        Thread t = new Thread(r);
        t.start();
        t.join();
    }

    @Test
    public void captureAndReleaseAgainstASecondProcess() throws Exception {
        JDevice system = Host.system();
        system.Refresh();
        assertEquals("Free", state(system));
        assertTrue(system.hasOperation(CAPTURE));
        assertFalse(system.hasOperation(RELEASE));

        // Captured on one Java thread, released on another.
        onOtherThread(() -> perform(system, CAPTURE));
        assertEquals("Captured", state(system));
        assertTrue(system.hasOperation(RELEASE));
        assertFalse(system.hasOperation(CAPTURE));
        system.Refresh();
        assertEquals("Captured", state(system));

        try (OtherProcess other = new OtherProcess()) {
            assertEquals("CapturedByOther", other.command("capture"));
            onOtherThread(() -> perform(system, RELEASE));
            assertEquals("Free", state(system));
            assertFalse(system.hasOperation(RELEASE));

            assertEquals("Captured", other.command("capture"));
            system.Refresh();
            assertEquals("CapturedByOther", state(system));
            perform(system, CAPTURE);
            assertEquals("CapturedByOther", state(system));
            assertTrue(system.hasOperation(CAPTURE));
            assertFalse(system.hasOperation(RELEASE));

            assertEquals("Free", other.command("release"));
            system.Refresh();
            assertEquals("Free", state(system));
        }

        // Capture, release, capture again, from several threads at once: one capture wins.
        AtomicInteger captured = new AtomicInteger();
        Thread[] threads = new Thread[4];
        for (int i = 0; i < threads.length; ++i) {
            threads[i] = new Thread(() -> {
                JDeviceOperation operation = system.getOperation(CAPTURE);
                if (operation.m_cppAddress == 0) return;
                JStatus status = system.perform(operation);
                if (status.getValue() == 1) captured.incrementAndGet();
                status.dispose();
            });
            threads[i].start();
        }
        for (Thread t : threads) t.join();
        assertTrue(captured.get() >= 1);
        assertEquals("Captured", state(system));
        perform(system, RELEASE);
        assertEquals("Free", state(system));
        try (OtherProcess other = new OtherProcess()) {
            assertEquals("Captured", other.command("capture"));
            assertEquals("Free", other.command("release"));
        }
    }
}
