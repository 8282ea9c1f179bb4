package kilntest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import kilnmod.JAttribute;
import kilnmod.JDevice;
import kilnmod.JDeviceOperation;
import kilnmod.JStatus;
import org.junit.Test;

/** Which controller models the discovery turns into devices, set from Java on the default host. */
public class AllowedDiscoveryTest {
    static {
        System.load(System.getProperty("kilnjni.library"));
    }

    private static final List<String> ALL = List.of("EB-8500", "RC-5300", "RC-6100");

    /** Sets the rule (a null argument is left out) and answers the operation's status value. */
    private static int allow(JDevice system, String type, String list) {
        JDeviceOperation operation = system.getOperation("OperationSetAllowedControllerDiscovery");
        assertTrue(operation.m_cppAddress != 0);
        if (type != null) operation.SetArgument(new JAttribute("ControllerListType", type));
        if (list != null) operation.SetArgument(new JAttribute("ControllerList", list));
        JStatus status = system.perform(operation);
        int value = status.getValue();
        status.dispose();
        return value;
    }

    private static List<String> discovered(JDevice system) {
        system.Reenumerate();
        List<String> models = new ArrayList<>();
        for (JDevice c : Host.ofType(system, "arraycontroller")) models.add(c.getValueFor("ControllerName"));
        Collections.sort(models);  // a controller found again is added at the end
        return models;
    }

    @Test
    public void theRuleTakesEffectAtTheNextDiscovery() {
        JDevice system = Host.system();
        // two internal controllers and one in an external enclosure
        assertEquals(ALL, discovered(system));

        assertEquals(1, allow(system, "Enable", "RC-6100"));
        // nothing is re-read until the next discovery
        assertEquals(3, Host.ofType(system, "arraycontroller").size());
        assertEquals(List.of("RC-6100"), discovered(system));

        assertEquals(1, allow(system, "Enable", "RC-6100*-*EB-8500"));
        assertEquals(List.of("EB-8500", "RC-6100"), discovered(system));

        assertEquals(1, allow(system, "Disable", "RC-6100*-*RC-5300"));
        assertEquals(List.of("EB-8500"), discovered(system));

        assertEquals(1, allow(system, "Disable", "EB-8500"));
        assertEquals(List.of("RC-5300", "RC-6100"), discovered(system));

        assertEquals(1, allow(system, "Enable", ""));
        assertEquals(List.of(), discovered(system));

        assertEquals(1, allow(system, "Disable", null));
        assertEquals(ALL, discovered(system));

        // the host system's own attributes stay as they were made
        assertEquals("Disable", system.getValueFor("ControllerListType"));
        assertEquals("", system.getValueFor("ControllerList"));
        assertTrue(system.hasAttribute("ControllerList"));
    }

    @Test
    public void aMissingOrUnknownTypeIsRefusedAndTheRuleStays() {
        JDevice system = Host.system();
        assertEquals(1, allow(system, "Enable", "RC-5300"));
        for (String type : new String[] {null, "", "enable", "Enabled"}) {
            assertEquals(String.valueOf(type), 0, allow(system, type, "RC-6100"));
            assertEquals(List.of("RC-5300"), discovered(system));
        }
        assertEquals(1, allow(system, "Disable", ""));
        assertEquals(ALL, discovered(system));
    }
}
