package kilntest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.SecureRandom;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.Test;

/**
 * The access-control keys and the switch communities never leave the controller requests: a
 * full run in a JVM of its own (SecretsRun) with keys from a settings file and communities of
 * this run only, after which its standard output and error and every file written below its
 * folders hold none of them, in any of the forms they travel in.
 */
public class SecretsTest {
    private static final SecureRandom random = new SecureRandom();

    private static String randomText(int length) {
        String letters = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
        StringBuilder out = new StringBuilder();
        for (int i = 0; i < length; ++i) out.append(letters.charAt(random.nextInt(letters.length())));
        return out.toString();
    }

    private static String hex(byte[] bytes) {
        StringBuilder out = new StringBuilder();
        for (byte b : bytes) out.append(String.format("%02X", b & 0xFF));
        return out.toString();
    }

    /** A managed switch's 352-byte settings block: link up, an address, a description and two communities. */
    private static String settingsBlock(String read, String write) {
        byte[] block = new byte[352];
        block[2] = 0x00;
        block[3] = (byte) 0x80;
        byte[] address = {10, 20, 30, 40, 10, 20, 30, 1, (byte) 255, (byte) 255, (byte) 255, 0};
        System.arraycopy(address, 0, block, 4, address.length);
        byte[] description = "Fabric switch, rack 2".getBytes(StandardCharsets.US_ASCII);
        System.arraycopy(description, 0, block, 32, description.length);
        System.arraycopy(read.getBytes(StandardCharsets.US_ASCII), 0, block, 288, read.length());
        System.arraycopy(write.getBytes(StandardCharsets.US_ASCII), 0, block, 320, write.length());
        return hex(block);
    }

    /** Every regular file below the folder. */
    private static List<Path> files(Path top) throws Exception {
        List<Path> out = new ArrayList<>();
        try (Stream<Path> walk = Files.walk(top)) {
            walk.filter(Files::isRegularFile).forEach(out::add);
        }
        return out;
    }

    @Test
    public void noKeyAndNoCommunityLeavesTheControllerRequests() throws Exception {
        Map<String, String> secrets = new LinkedHashMap<>();
        secrets.put("management key", randomText(8));
        secrets.put("probe key", randomText(8));
        secrets.put("other controller's key", randomText(8));
        secrets.put("old read community", randomText(20));
        secrets.put("old write community", randomText(32));
        secrets.put("new read community", randomText(12));
        String longWrite = randomText(40);
        secrets.put("new write community, longer than its field", longWrite);
        secrets.put("new write community as stored", longWrite.substring(0, 32));

        Path dir = Files.createTempDirectory("kiln-secrets");
        Path work = Files.createDirectories(dir.resolve("work"));
        Path tmp = Files.createDirectories(dir.resolve("tmp"));
        Path home = Files.createDirectories(dir.resolve("home"));
        Path mutex = Files.createDirectories(dir.resolve("mutex"));
        Path inputs = Files.createDirectories(dir.resolve("inputs"));
        try {
            Path settings = inputs.resolve("settings");
            Files.write(settings, ("# this run's keys\nManagementKey = " + secrets.get("management key") + "\nProbeKey = "
                    + secrets.get("probe key") + "\n").getBytes(StandardCharsets.US_ASCII));
            Files.setPosixFilePermissions(settings, PosixFilePermissions.fromString("rw-------"));
            String template = new String(Files.readAllBytes(
                    Paths.get(System.getProperty("kilntest.fixtures"), "secrets-host.json")), StandardCharsets.UTF_8);
            Path host = inputs.resolve("host.json");
            Files.write(host, template.replace("@MANAGEMENT@", secrets.get("management key"))
                    .replace("@OTHER@", secrets.get("other controller's key"))
                    .replace("@SETTINGS@", settingsBlock(secrets.get("old read community"), secrets.get("old write community")))
                    .getBytes(StandardCharsets.UTF_8));
            Path list = inputs.resolve("secrets");
            StringBuilder lines = new StringBuilder();
            for (Map.Entry<String, String> s : secrets.entrySet()) lines.append(s.getKey()).append('=').append(s.getValue()).append('\n');
            Files.write(list, lines.toString().getBytes(StandardCharsets.UTF_8));

            ProcessBuilder builder = new ProcessBuilder(
                    Paths.get(System.getProperty("java.home"), "bin", "java").toString(), "-Xcheck:jni",
                    "-Djava.io.tmpdir=" + tmp, "-Duser.home=" + home,
                    "-Dkilnjni.library=" + System.getProperty("kilnjni.library"),
                    "-Dkilntest.library=" + System.getProperty("kilntest.library"),
                    "-cp", System.getProperty("java.class.path"), SecretsRun.class.getName(), list.toString());
            builder.directory(work.toFile());
            builder.environment().put("KILN_SETTINGS", settings.toString());
            builder.environment().put("QUILLON_SIM_HOST", host.toString());
            builder.environment().put("KILN_MUTEX_DIR", mutex.toString());
            builder.environment().put("TMPDIR", tmp.toString());
            builder.environment().put("HOME", home.toString());
            File out = work.resolve("stdout").toFile(), err = work.resolve("stderr").toFile();
            builder.redirectOutput(out).redirectError(err);
            Process run = builder.start();
            boolean ended = run.waitFor(240, TimeUnit.SECONDS);
            if (!ended) run.destroyForcibly().waitFor();
            String output = new String(Files.readAllBytes(out.toPath()), StandardCharsets.UTF_8)
                    + new String(Files.readAllBytes(err.toPath()), StandardCharsets.UTF_8);
            System.out.print(output);
            assertTrue("the run did not end:\n" + output, ended);
            assertEquals(output, 0, run.exitValue());
            assertFalse(output, output.contains("WARNING"));
            assertTrue(output, output.contains("switch settings: OperationUpdateFibreSwitchSettings 1"));

            // The run's output and every file it wrote, in the text forms and as UTF-16.
            List<Path> written = files(dir);
            written.removeIf(p -> p.startsWith(inputs));
            assertTrue(written.toString(), written.contains(out.toPath()) && written.contains(err.toPath()));
            SecretsRun.prepare(secrets);
            for (Path file : written) {
                byte[] bytes = Files.readAllBytes(file);
                for (java.nio.charset.Charset reading : new java.nio.charset.Charset[] {
                         StandardCharsets.ISO_8859_1, StandardCharsets.UTF_16LE, StandardCharsets.UTF_16BE}) {
                    String label = SecretsRun.find(new String(bytes, reading));
                    assertEquals(dir.relativize(file) + " read as " + reading, null, label);
                }
            }
        } finally {
            for (Path p : files(dir)) Files.delete(p);
            try (Stream<Path> walk = Files.walk(dir)) {
                walk.sorted(java.util.Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
            }
        }
    }
}
