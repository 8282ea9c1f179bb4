package kilntest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertTrue;

import java.util.ArrayList;
import java.util.List;
import kilnmod.JAttribute;
import kilnmod.JDevice;
import kilnmod.JDeviceOperation;
import kilnmod.JStatus;
import org.junit.BeforeClass;
import org.junit.Test;

/** Planning an array, managing spares and deleting on the default simulated host from Java. */
public class ConfigureFromJavaTest {
    private static JDevice system;

    @BeforeClass
    public static void readTheHost() {
        system = Host.read();
    }

    private static JDevice controller(int index) {
        return Host.controller(system, index);
    }

    private static JDevice array(JDevice controller, String letter) {
        for (JDevice a : Host.ofType(controller, "array"))
            if (a.getValueFor("ArrayLetter").equals(letter)) return a;
        return null;
    }

    private static List<String> drives(JDevice parent, String driveType) {
        List<String> found = new ArrayList<>();
        for (JDevice d : Host.ofType(parent, "physicaldrive"))
            if (d.getValueFor("DriveType").equals(driveType)) found.add(d.getValueFor("DriveNumber"));
        return found;
    }

    private static void perform(JDevice device, String name, String... arguments) {
        JDeviceOperation op = device.getOperation(name);
        assertNotEquals(name, 0, op.m_cppAddress);
        for (int i = 0; i + 1 < arguments.length; i += 2) op.SetArgument(new JAttribute(arguments[i], arguments[i + 1]));
        JStatus status = device.perform(op);
        assertEquals(name + ": " + status.getDescription(), 1, status.getValue());
        status.dispose();
    }

    @Test
    public void planAnArrayManageItsSparesAndDeleteIt() {
        JDevice c = controller(0);
        assertEquals("6*-*7", c.getOperation("OperationCreateArray").capability().getValueFor("UnassignedSASDrives"));

        perform(c, "OperationCreateArray", "DataDriveList", "6*-*7");
        JDevice planned = array(c, "C");
        assertEquals(List.of("6", "7"), drives(planned, "datadrive"));
        perform(planned, "OperationCreateLogicalDrive");
        // Read from the controller again: the array stands on its logical drive now.
        c.Reenumerate();
        planned = array(c, "C");
        assertEquals(1, Host.ofType(planned, "logicaldrive").size());
        assertTrue(drives(c, "unassigned").isEmpty());

        // Array B's spare may serve array A as well.
        JDevice a = array(c, "A");
        assertEquals("5", a.getOperation("OperationManageSpareDrive").capability().getValueFor("SpareDriveList"));
        perform(a, "OperationManageSpareDrive", "Add", "5");
        assertEquals(List.of("5"), drives(array(c, "A"), "sparedrive"));

        perform(array(c, "C"), "OperationDeleteArray");
        assertEquals(null, array(c, "C"));
        assertEquals(List.of("6", "7"), drives(c, "unassigned"));

        // The whole configuration of the second controller, signatures first.
        JDevice second = controller(1);
        assertEquals("True", second.getValueFor("ContainsData"));
        perform(second, "OperationClearConfiguration");
        assertTrue(Host.ofType(second, "array").isEmpty());
        assertTrue(Host.ofType(second, "logicaldrive").isEmpty());
        assertEquals(12, drives(second, "unassigned").size());
        assertFalse(second.hasOperation("OperationClearConfiguration"));
    }
}
