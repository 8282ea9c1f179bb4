package kilntest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import java.util.List;
import kilnmod.JAttribute;
import kilnmod.JDevice;
import kilnmod.JDeviceOperation;
import kilnmod.JStatus;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * A host with a controller whose logical drives carry volumes and are held offline: the disks
 * the operating system sees them as, the maintenance blink and the re-enable, from Java.
 */
public class OSIntegrationTest {
    private static JDevice system;

    @BeforeClass
    public static void readTheHost() {
        system = Host.read();
    }

    private static JDevice drive(int index) {
        return Host.ofType(system, "logicaldrive").get(index);
    }

    private static JStatus perform(JDevice device, String operation, String... arguments) {
        JDeviceOperation op = device.getOperation(operation);
        for (int i = 0; i + 1 < arguments.length; i += 2) op.SetArgument(new JAttribute(arguments[i], arguments[i + 1]));
        return device.perform(op);
    }

    @Test
    public void everyLogicalDriveReportsItsDiskAndMountPoints() {
        assertEquals(2, Host.ofType(system, "logicaldrive").size());
        assertEquals("\\\\.\\PhysicalDrive0", drive(0).getValueFor("DiskName"));
        assertEquals("C:\\ 1 GB*-*C:\\Scratch\\ 512 MB", drive(0).getValueFor("MountPoints"));
        assertEquals("\\\\.\\PhysicalDrive1", drive(1).getValueFor("DiskName"));
        assertEquals("None", drive(1).getValueFor("MountPoints"));
    }

    @Test
    public void offlineDrivesAreBroughtBackAndReadAgain() {
        JDevice expanded = drive(0);
        assertEquals("True", expanded.getValueFor("ExpandFailure"));
        JStatus status = perform(expanded, "OperationReenableLogicalDrive");
        assertEquals(1, status.getValue());
        assertEquals("OperationReenableLogicalDrive", status.getDescription());
        status.dispose();
        assertFalse(expanded.hasAttribute("ExpandFailure"));
        assertFalse(expanded.hasOperation("OperationReenableLogicalDrive"));

        JDevice exchanged = drive(1);
        assertEquals("True", exchanged.getValueFor("MediaExchangeReady"));
        perform(exchanged, "OperationReenableLogicalDrive").dispose();
        assertFalse(exchanged.hasAttribute("MediaExchangeReady"));
    }

    @Test
    public void controllersArraysAndLogicalDrivesBlink() {
        JDevice controller = Host.ofType(system, "arraycontroller").get(0);
        JDevice array = Host.ofType(system, "array").get(0);
        for (JDevice d : List.of(controller, array, drive(0))) {
            assertTrue(d.hasOperation("OperationMaintenanceBlink"));
            JStatus status = perform(d, "OperationMaintenanceBlink", "Duration", "30", "Concatenate", "true");
            assertEquals(1, status.getValue());
            status.dispose();
        }
        JStatus stop = perform(controller, "OperationMaintenanceBlink", "Duration", "1");
        assertEquals(1, stop.getValue());
        stop.dispose();
        JStatus refused = perform(controller, "OperationMaintenanceBlink");
        assertEquals(0, refused.getValue());
        assertTrue(refused.getDescription().contains("Duration"));
        refused.dispose();
    }
}
