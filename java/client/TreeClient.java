package kilnclient;

import kilnmod.JDevice;
import kilnmod.ModInitializer;

/**
 * Loads the engine, re-enumerates and refreshes the host system and prints its tree as XML.
 * The library path comes from the property kilnjni.library (else java.library.path is searched).
 */
public final class TreeClient {
    private TreeClient() {}

    public static void main(String[] args) {
        String library = System.getProperty("kilnjni.library");
        if (library != null && !library.isEmpty()) {
            System.load(library);
        } else {
            System.loadLibrary("kilnjni");
        }
        ModInitializer.InitializeModule();
        JDevice system = ModInitializer.deviceFactory().root();
        System.err.println("kilnjni: re-enumerating and refreshing " + system.toString());
        system.Reenumerate();
        system.Refresh();
        System.out.print(system.toXML());
        System.out.flush();
    }
}
