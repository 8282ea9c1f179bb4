package kilntest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertTrue;

import java.util.List;
import kilnmod.JAttribute;
import kilnmod.JCapabilitySource;
import kilnmod.JDevice;
import kilnmod.JDeviceOperation;
import kilnmod.JStatus;
import org.junit.BeforeClass;
import org.junit.Test;

/** Creating logical drives on the default simulated host from Java. */
public class CreateFromJavaTest {
    private static JDevice system;

    @BeforeClass
    public static void readTheHost() {
        system = Host.read();
    }

    private static JDevice array(int controller, int index) {
        List<JDevice> controllers = Host.internalControllers(system);
        return Host.ofType(controllers.get(controller), "array").get(index);
    }

    @Test
    public void withoutArgumentsTheDefaultsAreUsed() {
        JDevice array = array(0, 0);
        int before = Host.ofType(array, "logicaldrive").size();
        JDeviceOperation create = array.getOperation("OperationCreateLogicalDrive");
        assertNotEquals(0, create.m_cppAddress);
        JCapabilitySource capabilities = create.capability();
        String level = capabilities.getValueFor("DefaultRaidLevel");
        assertTrue(!level.isEmpty());

        JStatus status = array.perform(create);
        assertEquals(status.getDescription(), 1, status.getValue());
        status.dispose();
        List<JDevice> drives = Host.ofType(array, "logicaldrive");
        assertEquals(before + 1, drives.size());
        assertEquals(level, drives.get(drives.size() - 1).getValueFor("RaidLevel"));
    }

    @Test
    public void givenArgumentsAreUsed() {
        JDevice array = array(1, 1);
        JDeviceOperation create = array.getOperation("OperationCreateLogicalDrive");
        create.SetArgument(new JAttribute("RaidLevel", "raid1"));
        create.SetArgument(new JAttribute("StripeSize", "64"));
        create.SetArgument(new JAttribute("Sectors", "32"));
        String min = create.capability().getValueFor("MinSizeBlocks");
        assertTrue(!min.isEmpty());
        create.SetArgument(new JAttribute("UseableBlocks", min));
        JStatus status = array.perform(create);
        assertEquals(status.getDescription(), 1, status.getValue());
        status.dispose();
        List<JDevice> drives = Host.ofType(array, "logicaldrive");
        JDevice created = drives.get(drives.size() - 1);
        assertEquals("raid1", created.getValueFor("RaidLevel"));
        assertEquals("64", created.getValueFor("StripeSize"));
        assertEquals("32", created.getValueFor("Sectors"));
        assertEquals(min, created.getValueFor("UseableBlocks"));

        // a value that is not offered is refused with a text, and nothing is created
        JDeviceOperation again = array.getOperation("OperationCreateLogicalDrive");
        again.SetArgument(new JAttribute("RaidLevel", "raid9"));
        JStatus refused = array.perform(again);
        assertEquals(0, refused.getValue());
        assertTrue(refused.getDescription().contains("RaidLevel"));
        refused.dispose();
        assertEquals(drives.size(), Host.ofType(array, "logicaldrive").size());
    }
}
