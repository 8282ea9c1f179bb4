package kilntest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertTrue;

import java.util.concurrent.atomic.AtomicInteger;
import kilnmod.JAttribute;
import kilnmod.JAttributeIterator;
import kilnmod.JCapabilitySource;
import kilnmod.JDevice;
import kilnmod.JDeviceOperation;
import kilnmod.JStatus;
import org.junit.Test;

/** Java threads sharing one bound create operation, on the default simulated host. */
public class SharedOperationTest {
    private static final String CREATE = "OperationCreateLogicalDrive";
    private static final String[] LEVELS = {"raid0", "raid1", "raid5", "raid9"};
    private static final String[] STRIPES = {"16", "64", "128", "7"};

    @Test
    public void twoThreadsSettingArgumentsAndPerformingOneCreate() throws Exception {
        JDevice system = Host.read();
        JDevice controller = Host.internalControllers(system).get(0);
        JDevice array = Host.ofType(controller, "array").get(0);
        assertNotEquals(0, array.getOperation(CREATE).m_cppAddress);
        final int drivesBefore = Host.ofType(array, "logicaldrive").size();
        final AtomicInteger performed = new AtomicInteger();
        Together.run(2, random -> {
            for (int i = 0; i < 3000; ++i) {
                // The one bound instance, both threads; a create that re-reads the controller
                // binds a new one.
                JDeviceOperation create = array.getOperation(CREATE);
                JCapabilitySource capabilities = create.capability();
                switch (random.nextInt(8)) {
                    case 0: create.SetArgument(new JAttribute("RaidLevel", LEVELS[random.nextInt(LEVELS.length)])); break;
                    case 1: create.SetArgument(new JAttribute("StripeSize", STRIPES[random.nextInt(STRIPES.length)])); break;
                    case 2: create.SetArgument(new JAttribute("UseableBlocks", capabilities.getValueFor("MinSizeBlocks"))); break;
                    case 3: create.ClearArgument("StripeSize"); break;
                    case 4: create.ClearArgumentList(); break;
                    case 5: {
                        JAttributeIterator it = capabilities.getAttributes();
                        while (it.hasMoreElements()) it.increment();
                        it.dispose();
                        break;
                    }
                    default: {
                        // Keeps the drives made few: a second create finds the number taken.
                        create.SetArgument(new JAttribute("SupressReenumerate", ""));
                        JStatus status = array.perform(create);
                        final int value = status.getValue();
                        // 3: no create bound at that moment (none is once the array is full).
                        assertTrue(status.getDescription(), value == 0 || value == 1 || value == 3);
                        if (value != 3) assertFalse(status.getDescription().isEmpty());
                        status.dispose();
                        performed.incrementAndGet();
                    }
                }
            }
        });
        assertTrue(performed.get() > 0);
        // The tree reads as before, with whatever the creates added.
        controller.Reenumerate();
        assertTrue(Host.ofType(array, "logicaldrive").size() >= drivesBefore);
        assertEquals(2, Host.internalControllers(system).size());
    }
}
