package kilnclient;

import kilnmod.JDevice;
import kilnmod.ModInitializer;

/**
 * Loads the engine, re-enumerates and refreshes the host system and prints its tree as XML.
 * The library path comes from the property kilnjni.library (else java.library.path is searched),
 * that of the client's own natives from kilnclient.natives. When the information-manager library
 * is not ready (a simulated library that refused its host description, say), it prints why and
 * exits with status 1 instead of printing an empty tree.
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
        if (!libraryReady()) {
            System.exit(1);
        }
        ModInitializer.InitializeModule();
        JDevice system = ModInitializer.deviceFactory().root();
        System.err.println("kilnjni: re-enumerating and refreshing " + system.toString());
        system.Reenumerate();
        system.Refresh();
        System.out.print(system.toXML());
        System.out.flush();
    }

    /**
     * Whether the information-manager library is ready; when it is not, says why on stderr. A
     * library that is not ready gives the engine no hardware, so the tree would be empty.
     */
    private static boolean libraryReady() {
        try {
            String natives = System.getProperty("kilnclient.natives");
            if (natives != null && !natives.isEmpty()) {
                System.load(natives);
            } else {
                System.loadLibrary("kilnclientjni");
            }
        } catch (UnsatisfiedLinkError e) {
            System.err.println("kilnclient: cannot check the information-manager library: " + e.getMessage());
            return true;
        }
        int status = InformationManager.initStatus();
        if (status == 0) {
            return true;
        }
        String why = InformationManager.hostError();
        if (why.isEmpty()) {
            System.err.println("kilnclient: the information-manager library is not ready (code " + status + ")");
        } else {
            System.err.println("kilnclient: the host description was rejected: " + why);
        }
        return false;
    }
}
