package kilntest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;

import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import kilnmod.JDevice;
import org.junit.Test;

/** The consistency marks and messages of a controller, read from Java over a host that breaks the rules. */
public class ControllerChecksTest {
    static {
        System.load(System.getProperty("kilnjni.library"));
    }

    @Test
    public void aGapAndABigLogicalDriveOnAControllerWithoutSupport() {
        JDevice system = Host.system();
        system.Reenumerate();
        JDevice controller = Host.ofType(system, "arraycontroller").get(0);
        assertEquals("Disabled", controller.getValueFor("ControllerStatus"));
        assertEquals(new HashSet<>(Arrays.asList("BigLogicalDriveOnUnsupportedController", "ArrayHasGaps")),
                new HashSet<>(Arrays.asList(controller.getValueFor("ControllerMessages").split("\\*-\\*"))));

        List<JDevice> arrays = Host.ofType(controller, "array");
        assertEquals("True", arrays.get(0).getValueFor("ArrayHasGaps"));
        assertFalse(arrays.get(1).hasAttribute("ArrayHasGaps"));
        List<JDevice> drives = Host.ofType(arrays.get(0), "logicaldrive");
        assertFalse(drives.get(0).hasAttribute("BigLogicalDriveOnUnsupportedController"));
        assertEquals("True", drives.get(1).getValueFor("BigLogicalDriveOnUnsupportedController"));

        // read again, the marks are the same and each message is listed once
        system.Reenumerate();
        assertEquals(2, controller.getValueFor("ControllerMessages").split("\\*-\\*").length);
        assertEquals("True", drives.get(1).getValueFor("BigLogicalDriveOnUnsupportedController"));
    }
}
