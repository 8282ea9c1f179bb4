package kilnclient;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import kilnmod.JDevice;
import kilnmod.ModInitializer;

/**
 * Re-enumerates, refreshes and renders the host system as XML for a number of passes (the first
 * argument, default 10,000) and prints the process's resident memory and the Java heap in use
 * at the start, the middle and the end, so that growth over a long run shows; a second argument
 * adds a report every that many passes. The library paths
 * come from the properties TreeClient reads.
 */
public final class SoakClient {
    private SoakClient() {}

    public static void main(String[] args) {
        int passes = args.length > 0 ? Integer.parseInt(args[0]) : 10000;
        int every = args.length > 1 ? Integer.parseInt(args[1]) : 0;
        String library = System.getProperty("kilnjni.library");
        if (library != null && !library.isEmpty()) {
            System.load(library);
        } else {
            System.loadLibrary("kilnjni");
        }
        ModInitializer.InitializeModule();
        JDevice system = ModInitializer.deviceFactory().root();
        long xmlLength = 0;
        long started = System.nanoTime();
        for (int pass = 0; pass <= passes; ++pass) {
            // The first pass fills the tree; memory is measured from the end of it.
            if (pass == 1 || pass == passes / 2 + 1 || pass == passes) {
                report(pass == 1 ? "start" : pass == passes ? "end" : "middle", pass, xmlLength, started);
            } else if (every > 0 && pass > 0 && pass % every == 0) {
                report("at", pass, xmlLength, started);
            }
            if (pass == passes) {
                break;
            }
            system.Reenumerate();
            system.Refresh();
            xmlLength = system.toXML().length();
        }
    }

    private static void report(String when, int pass, long xmlLength, long started) {
        Runtime runtime = Runtime.getRuntime();
        System.gc();
        long heapKiB = (runtime.totalMemory() - runtime.freeMemory()) / 1024;
        double seconds = (System.nanoTime() - started) / 1e9;
        System.out.printf("soak: %-6s after %6d passes (%.1f s): resident %s kB, Java heap in use %d kB, XML %d chars%n",
                when, pass, seconds, resident(), heapKiB, xmlLength);
        System.out.flush();
    }

    private static String resident() {
        try {
            for (String line : Files.readAllLines(Paths.get("/proc/self/status"), StandardCharsets.US_ASCII)) {
                if (line.startsWith("VmRSS:")) {
                    return line.substring(6).trim().replace(" kB", "");
                }
            }
        } catch (IOException e) {
            return "unknown";
        }
        return "unknown";
    }
}
