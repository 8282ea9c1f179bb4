package kilntest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import kilnmod.JDevice;
import org.junit.BeforeClass;
import org.junit.Test;

/** The physical and tape drives of the default simulated host, read from Java. */
public class DrivesFromJavaTest {
    private static JDevice system;

    @BeforeClass
    public static void readTheHost() {
        system = Host.read();
    }

    private static JDevice controller(int index) {
        return Host.controller(system, index);
    }

    /** Drive number to drive type of the physical drives whose parent is the given device. */
    private static Map<String, String> drivesUnder(JDevice parent) {
        Map<String, String> found = new TreeMap<>();
        for (JDevice d : Host.ofType(parent, "physicaldrive")) {
            if (!d.parent().toString().equals(parent.toString())) continue;
            found.put(d.getValueFor("DriveNumber"), d.getValueFor("DriveType"));
        }
        return found;
    }

    private static Map<String, String> map(String... pairs) {
        Map<String, String> m = new TreeMap<>();
        for (int i = 0; i + 1 < pairs.length; i += 2) m.put(pairs[i], pairs[i + 1]);
        return m;
    }

    @Test
    public void everyPhysicalDriveIsUnderItsArrayOrItsController() {
        JDevice embedded = controller(0);
        List<JDevice> arrays = Host.ofType(embedded, "array");
        assertEquals(2, arrays.size());
        assertEquals(map("0", "datadrive", "1", "datadrive"), drivesUnder(arrays.get(0)));
        assertEquals(map("2", "datadrive", "3", "datadrive", "4", "datadrive", "5", "sparedrive"),
                drivesUnder(arrays.get(1)));
        assertEquals(map("6", "unassigned", "7", "unassigned"), drivesUnder(embedded));

        JDevice second = controller(1);
        assertEquals(map("11", "unassigned"), drivesUnder(second));
    }

    @Test
    public void aPhysicalDriveCarriesWhatItsIdentifySays() {
        JDevice drive = null;
        for (JDevice d : Host.ofType(controller(0), "physicaldrive"))
            if (d.getValueFor("DriveNumber").equals("6")) drive = d;
        assertNotNull(drive);
        Map<String, String> expected = map(
                "Status", "Ok",
                "DriveInterface", "SAS",
                "TotalBlocks", "286749480",
                "RISBlocks", "2048",
                "BlockSize", "512",
                "VendorID", "ACMEDISK",
                "ProductID", "DK146SAS15K     ",
                "SerialNumber", "DK0146A006",
                "FirmwareRevision", "KD04",
                "Stamped", "yes",
                "DriveRotationalSpeed", "15000",
                "SCSIBus", "0",
                "SCSIBusLogical", "1",
                "SCSIID", "6");
        for (Map.Entry<String, String> e : expected.entrySet())
            assertEquals(e.getKey(), e.getValue(), drive.getValueFor(e.getKey()));
        assertFalse(drive.hasAttribute("DriveTransferRate"));
        assertTrue(drive.getValueFor("Size").endsWith("GB"));
    }

    private static JDevice logicalDrive(JDevice controller, String number) {
        for (JDevice d : Host.ofType(controller, "logicaldrive"))
            if (d.getValueFor("DriveNumber").equals(number)) return d;
        return null;
    }

    @Test
    public void aTapeDriveIsUnderItsController() {
        List<JDevice> tapes = Host.ofType(controller(0), "tapedrive");
        assertEquals(1, tapes.size());  // the optical drive beside it is no tape
        JDevice tape = tapes.get(0);
        assertEquals(controller(0).toString(), tape.parent().toString());
        Map<String, String> expected = map(
                "DriveNumber", "9",
                "SCSIBus", "1",
                "SCSIID", "2",
                "TorvikVendorID", "ACMETAPE",
                "TorvikProductID", "LTO TAPE 7",
                "RevisionLevel", "T3A1",
                "SerialNumber", "TP0009LX",
                "Status", "Ok");
        for (Map.Entry<String, String> e : expected.entrySet())
            assertEquals(e.getKey(), e.getValue(), tape.getValueFor(e.getKey()));
        assertTrue(Host.ofType(controller(1), "tapedrive").isEmpty());
    }

    @Test
    public void partitionSignaturesOnTheLogicalDrives() {
        String[][] rows = {
            // controller, drive, MBR, GPT, header block
            {"0", "0", "True", "True", ""},
            {"0", "1", "", "", "True"},
            {"1", "0", "True", "", ""},
            {"1", "1", "", "", "True"},
            {"1", "2", "", "", ""},
        };
        for (String[] row : rows) {
            JDevice c = controller(Integer.parseInt(row[0]));
            JDevice ld = logicalDrive(c, row[1]);
            assertNotNull(row[0] + "/" + row[1], ld);
            String where = row[0] + "/" + row[1];
            assertEquals(where, row[2], ld.getValueFor("MBRSignatureExists"));
            assertEquals(where, row[3], ld.getValueFor("EFISignatureExists"));
            assertEquals(where, row[4], ld.getValueFor("QDSKSignatureExists"));
            boolean data = !(row[2] + row[3] + row[4]).isEmpty();
            assertEquals(where, data ? "True" : "", ld.getValueFor("ContainsData"));
            if (data) {
                assertEquals(where, "True", ld.parent().getValueFor("ContainsData"));
                assertEquals(where, "True", c.getValueFor("ContainsData"));
            }
        }
        // The array that holds only drive 2 carries no data.
        assertFalse(logicalDrive(controller(1), "2").parent().hasAttribute("ContainsData"));
    }
}
