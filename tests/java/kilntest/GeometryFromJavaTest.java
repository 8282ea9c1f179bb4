package kilntest;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;

import java.util.List;
import kilnmod.JAttribute;
import kilnmod.JDevice;
import kilnmod.JDeviceOperation;
import kilnmod.JStatus;
import org.junit.BeforeClass;
import org.junit.Test;

/** Extending and migrating logical drives of the default simulated host from Java. */
public class GeometryFromJavaTest {
    private static JDevice system;

    @BeforeClass
    public static void readTheHost() {
        system = Host.read();
    }

    /** The array of those drives on the internal controller of that model. */
    private static JDevice arrayOf(String model, String drives) {
        for (JDevice c : Host.ofType(system, "arraycontroller")) {
            if (!c.getValueFor("ControllerName").equals(model)) continue;
            for (JDevice a : Host.ofType(c, "array"))
                if (a.getValueFor("DataDriveList").equals(drives)) return a;
        }
        throw new AssertionError("no array of drives " + drives + " on " + model);
    }

    private static JDevice firstDrive(JDevice array) {
        List<JDevice> drives = Host.ofType(array, "logicaldrive");
        assertEquals(1, drives.size());
        return drives.get(0);
    }

    private static int perform(JDevice device, String name, String... arguments) {
        JDeviceOperation op = device.getOperation(name);
        assertNotEquals(name, 0, op.m_cppAddress);
        for (int i = 0; i < arguments.length; i += 2) op.SetArgument(new JAttribute(arguments[i], arguments[i + 1]));
        JStatus status = device.perform(op);
        int value = status.getValue();
        status.dispose();
        return value;
    }

    private static void putCylinders(byte[] r, int cylinders) {
        r[30] = (byte) cylinders;
        r[31] = (byte) (cylinders >> 8);
        r[42] = (byte) cylinders;
        r[43] = (byte) (cylinders >> 8);
    }

    // The 16 bytes of the drive parameter table sum to 0 modulo 256.
    private static void assertTableSums(byte[] r) {
        int sum = 0;
        for (int i = 30; i < 46; i++) sum += r[i] & 0xFF;
        assertEquals(0, sum % 256);
    }

    /** Logical drive 0 (raid1 on drives 0 and 1, 514 cylinders of 32 sectors) grows to 1000. */
    @Test
    public void aCommittedExtensionWritesTheGrownRecord() {
        byte[] before = ChangeRecords.record("embedded-0", 0);
        assertNotNull(before);
        ChangeRecords.clear();
        assertEquals(1, perform(firstDrive(arrayOf("RC-5300", "0*-*1")), "OperationExtendLogicalDrive", "UseableBlocks", "8160000"));
        byte[][] changes = ChangeRecords.changes();
        assertEquals(1, changes.length);
        byte[] expected = before.clone();
        putCylinders(expected, 1000);
        expected[45] = 0x05;
        assertArrayEquals(expected, changes[0]);

        // The controller was read again: the grown drive is there, expanding.
        JDevice drive = firstDrive(arrayOf("RC-5300", "0*-*1"));
        assertEquals("8160000", drive.getValueFor("UseableBlocks"));
        assertEquals("expanding", drive.getValueFor("Status"));
    }

    /** Logical drive 2 (raid1 on drives 6 to 9, 20,000 cylinders): a staged extension, then a migration that commits both. */
    @Test
    public void aStagedExtensionIsCommittedWithTheMigration() {
        JDevice drive = firstDrive(arrayOf("RC-6100", "6*-*7*-*8*-*9"));
        byte[] before = ChangeRecords.record("array-4", 2);
        assertNotNull(before);
        ChangeRecords.clear();
        assertEquals(1, perform(drive, "OperationExtendLogicalDrive", "UseableBlocks", "164016000", "CommitGeometryChanges", "False"));
        assertEquals(0, ChangeRecords.changes().length);
        assertEquals("163200000", drive.getValueFor("UseableBlocks"));

        assertEquals(1, perform(drive, "OperationMigrateLogicalDrive", "RaidLevel", "raid0", "StripeSize", "256"));
        byte[][] changes = ChangeRecords.changes();
        assertEquals(1, changes.length);
        byte[] expected = before.clone();
        expected[12] = 0;  // raid0
        putCylinders(expected, 20100);
        expected[45] = changes[0][45];
        assertArrayEquals(expected, changes[0]);
        assertTableSums(changes[0]);

        JDevice migrated = firstDrive(arrayOf("RC-6100", "6*-*7*-*8*-*9"));
        assertEquals("raid0", migrated.getValueFor("RaidLevel"));
        assertEquals("164016000", migrated.getValueFor("UseableBlocks"));
    }

    private static void putU32(byte[] r, int at, long v) {
        for (int i = 0; i < 4; i++) r[at + i] = (byte) (v >> (8 * i));
    }

    /**
     * Array A of the second controller (xdp drive 0, then raid5 drive 1 on drives 0 to 5) takes
     * unassigned drive 11: both drives are spread over seven drives, the second moved to where
     * the first now ends, (642,600,000 / 320) x 64 blocks a drive.
     */
    @Test
    public void aCommittedExpansionSpreadsEveryLogicalDrive() {
        JDevice array = arrayOf("RC-6100", "0*-*1*-*2*-*3*-*4*-*5");
        JDeviceOperation expand = array.getOperation("OperationExpandArray");
        assertNotEquals(0, expand.m_cppAddress);
        assertEquals("11", expand.capability().getValueFor("DataDriveList"));
        byte[] before0 = ChangeRecords.record("array-4", 0);
        byte[] before1 = ChangeRecords.record("array-4", 1);
        ChangeRecords.clear();
        expand.SetArgument(new JAttribute("DataDriveList", "11"));
        JStatus status = array.perform(expand);
        assertEquals(status.getDescription(), 1, status.getValue());
        status.dispose();

        byte[][] changes = ChangeRecords.changes();
        assertEquals(2, changes.length);
        byte[] expected0 = before0.clone();
        expected0[10] = 7;
        putU32(expected0, 46, 0x83F);
        assertArrayEquals(expected0, changes[0]);
        byte[] expected1 = before1.clone();
        expected1[10] = 7;
        putU32(expected1, 46, 0x83F);
        putU32(expected1, 66, 128520000L);
        assertArrayEquals(expected1, changes[1]);

        JDevice grown = arrayOf("RC-6100", "0*-*1*-*2*-*3*-*4*-*5*-*11");
        assertEquals(2, Host.ofType(grown, "logicaldrive").size());
        assertEquals("128520000", Host.ofType(grown, "logicaldrive").get(1).getValueFor("DataOffset"));
    }
}
