package kilntest;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import kilnmod.JDevice;
import kilnmod.JDeviceOperation;
import kilnmod.JStatus;
import kilnmod.ModInitializer;

/**
 * A second process with the library loaded: "capture" and "release" perform the mutex
 * operations of its host system, each answered with the state that follows on one line.
 */
public final class MutexHolder {
    private MutexHolder() {}

    public static void main(String[] args) throws Exception {
        System.load(System.getProperty("kilnjni.library"));
        ModInitializer.InitializeModule();
        JDevice system = ModInitializer.deviceFactory().root();
        system.Refresh();
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        System.out.println("ready");
        System.out.flush();
        for (String line; (line = in.readLine()) != null; ) {
            String name = line.equals("capture") ? "OperationCaptureConfigurationMutex"
                                                 : "OperationReleaseConfigurationMutex";
            JDeviceOperation operation = system.getOperation(name);
            if (operation.m_cppAddress != 0) {
                JStatus status = system.perform(operation);
                status.dispose();
            } else {
                System.err.println(name + " is not offered");
            }
            System.out.println(system.getValueFor("ConfigurationMutexState"));
            System.out.flush();
        }
    }
}
