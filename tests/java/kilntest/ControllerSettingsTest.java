package kilntest;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import kilnmod.JAttribute;
import kilnmod.JCapabilitySource;
import kilnmod.JDevice;
import kilnmod.JDeviceOperation;
import kilnmod.JStatus;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The controller settings of the default host from Java: what each operation offers, the record
 * the simulated controller receives, byte for byte, and what the controller shows afterwards.
 */
public class ControllerSettingsTest {
    private static final int SET_PARAMETERS = 0x63;
    private static final int SET_SURFACE_DELAY = 0x60;
    private static final int SET_CACHE = 0xC0;

    private static JDevice system;

    @BeforeClass
    public static void readTheHost() {
        system = Host.system();
        system.Reenumerate();
    }

    /** The RC-5300 of the default host: rebuild high, expand medium, all of its cache backed. */
    private static JDevice controller() {
        for (JDevice c : Host.ofType(system, "arraycontroller"))
            if (c.getValueFor("SerialNumber").equals("RC5300S0001")) return c;
        throw new AssertionError("no RC-5300");
    }

    private static JStatus perform(String operation, String... arguments) {
        JDevice c = controller();
        JDeviceOperation op = c.getOperation(operation);
        assertTrue(operation + " is offered", op.m_cppAddress != 0);
        for (int i = 0; i < arguments.length; i += 2) op.SetArgument(new JAttribute(arguments[i], arguments[i + 1]));
        RequestLog.clear();
        return c.perform(op);
    }

    private static void performs(String operation, String... arguments) {
        JStatus status = perform(operation, arguments);
        assertEquals(status.getDescription(), 1, status.getValue());
        status.dispose();
    }

    private static String offered(String operation, String name) {
        JCapabilitySource source = controller().getOperation(operation).capability();
        return source.getValueFor(name);
    }

    /** The parameter record of the RC-5300 as the default host describes it, with changes. */
    private static byte[] parameters(int rebuild, int expand, String boxName) {
        byte[] b = new byte[512];
        b[14] = (byte) rebuild;
        b[15] = (byte) expand;
        byte[] name = boxName.getBytes(StandardCharsets.US_ASCII);
        System.arraycopy(name, 0, b, 82, name.length);
        byte[] access = "Embedded Array 0".getBytes(StandardCharsets.US_ASCII);
        System.arraycopy(access, 0, b, 140, access.length);
        return b;
    }

    @Test
    public void prioritiesWithTheirTreeTheBytesAndTheReread() {
        assertEquals("High*-*Medium*-*Low", offered("OperationSetRebuildPriority", "RebuildPriority"));
        assertEquals("Low", offered("OperationSetRebuildPriority", "RebuildPriorityDefault"));
        assertEquals("High*-*Medium*-*Low", offered("OperationSetExpandPriority", "ExpandPriority"));
        assertEquals("Low", offered("OperationSetExpandPriority", "ExpandPriorityDefault"));

        performs("OperationSetRebuildPriority", "RebuildPriority", "Medium");
        assertArrayEquals(parameters(0x40, 0x40, ""), RequestLog.lastData(SET_PARAMETERS));
        assertEquals("Medium", controller().getValueFor("RebuildPriority"));

        performs("OperationSetExpandPriority", "ExpandPriority", "High");
        assertArrayEquals(parameters(0x40, 0x76, ""), RequestLog.lastData(SET_PARAMETERS));
        assertEquals("High", controller().getValueFor("ExpandPriority"));

        performs("OperationSetRebuildPriority");  // the default
        assertArrayEquals(parameters(0x00, 0x76, ""), RequestLog.lastData(SET_PARAMETERS));
        assertEquals("Low", controller().getValueFor("RebuildPriority"));

        JStatus refused = perform("OperationSetRebuildPriority", "RebuildPriority", "high");
        assertEquals(0, refused.getValue());
        assertTrue(refused.getDescription().contains("RebuildPriority"));
        refused.dispose();
        assertNull(RequestLog.lastData(SET_PARAMETERS));
        assertEquals(0, RequestLog.count(0x64));
        performs("OperationSetRebuildPriority", "RebuildPriority", "High");
    }

    @Test
    public void surfaceDelayWithItsBoundsTheBytesAndTheReread() {
        assertEquals("15", offered("OperationSetSurfaceDelay", "SurfaceAnalysisDelayDefault"));
        assertEquals("30", offered("OperationSetSurfaceDelay", "SurfaceAnalysisDelayMax"));
        assertEquals("1", offered("OperationSetSurfaceDelay", "SurfaceAnalysisDelayMin"));

        performs("OperationSetSurfaceDelay", "SurfaceAnalysisDelay", "30");
        byte[] expected = new byte[512];
        expected[0] = 0x2C;
        expected[1] = 0x01;
        assertArrayEquals(expected, RequestLog.lastData(SET_SURFACE_DELAY));
        assertEquals("30", controller().getValueFor("SurfaceAnalysisDelay"));

        for (String wrong : new String[] {"0", "31", "abc", "65546"}) {
            JStatus refused = perform("OperationSetSurfaceDelay", "SurfaceAnalysisDelay", wrong);
            assertEquals(wrong, 0, refused.getValue());
            refused.dispose();
            assertNull(RequestLog.lastData(SET_SURFACE_DELAY));
        }
        assertEquals("30", controller().getValueFor("SurfaceAnalysisDelay"));
        performs("OperationSetSurfaceDelay");
        expected[0] = (byte) 0x96;
        expected[1] = 0x00;
        assertArrayEquals(expected, RequestLog.lastData(SET_SURFACE_DELAY));
        assertEquals("15", controller().getValueFor("SurfaceAnalysisDelay"));
    }

    @Test
    public void cacheRatioWithItsTreeTheBytesAndTheReread() {
        assertEquals("0/100*-*25/75*-*50/50*-*75/25*-*100/0", offered("OperationSetCacheRatio", "CacheRatio"));
        assertEquals("50/50", offered("OperationSetCacheRatio", "CacheRatioDefault"));

        performs("OperationSetCacheRatio", "CacheRatio", "75/25");
        byte[] written = RequestLog.lastData(SET_CACHE);
        // 1,024 units: 256 write units, the other 768 read
        assertEquals(0x00, written[4]);
        assertEquals(0x03, written[5]);
        assertEquals(0x00, written[6]);
        assertEquals(0x01, written[7]);
        assertEquals("75/25", controller().getValueFor("CacheRatio"));
        assertEquals(String.valueOf(256 << 9), controller().getValueFor("CacheSizeWrite"));

        JStatus refused = perform("OperationSetCacheRatio", "CacheRatio", "60/40");
        assertEquals(0, refused.getValue());
        refused.dispose();
        assertNull(RequestLog.lastData(SET_CACHE));

        performs("OperationSetCacheRatio");  // the default
        written = RequestLog.lastData(SET_CACHE);
        assertEquals(0x02, written[5]);
        assertEquals(0x02, written[7]);
        assertEquals("50/50", controller().getValueFor("CacheRatio"));
    }

    @Test
    public void arrayAcceleratorTheBytesAndTheReread() {
        performs("OperationManageArrayAccelerator", "ArrayAccelerator", "Disabled");
        byte[] written = RequestLog.lastData(SET_CACHE);
        assertArrayEquals(new byte[] {0, 0, 0, 0, 0, 0, 0, 0, 1}, maskAndSwitch(written));
        assertEquals("Disabled", controller().getValueFor("ArrayAccelerator"));

        performs("OperationManageArrayAccelerator", "EnableList", "1");
        written = RequestLog.lastData(SET_CACHE);
        assertArrayEquals(new byte[] {(byte) 0xFD, (byte) 0xFF, (byte) 0xFF, (byte) 0xFF, 0, 0, 0, 0, 0},
                maskAndSwitch(written));
        assertEquals("Enabled", controller().getValueFor("ArrayAccelerator"));

        performs("OperationManageArrayAccelerator", "ArrayAccelerator", "Enabled");
        assertArrayEquals(new byte[9], maskAndSwitch(RequestLog.lastData(SET_CACHE)));
    }

    /** Bytes 0 to 8 with the cache sizes at 4 to 7 blanked: the accelerator's fields. */
    private static byte[] maskAndSwitch(byte[] record) {
        byte[] b = Arrays.copyOfRange(record, 0, 9);
        for (int i = 4; i < 8; ++i) b[i] = 0;
        return b;
    }

    @Test
    public void theHardwareNameOfTheExternalControllerTheBytesAndTheReread() {
        JDevice external = null;
        for (JDevice c : Host.ofType(system, "arraycontroller")) {
            boolean remote = c.getValueFor("Location").equals("remote");
            assertEquals(c.getValueFor("ControllerName"), remote, c.hasOperation("OperationSetHardwareName"));
            if (remote) external = c;
        }
        assertTrue(external != null);
        JCapabilitySource offered = external.getOperation("OperationSetHardwareName").capability();
        assertEquals("20", offered.getValueFor("BoxNameMaximumLength"));
        assertEquals("Printable", offered.getValueFor("BoxnameFormat"));

        assertEquals(1, performOn(external, "Boxname", "Shelf A"));
        byte[] first = RequestLog.lastData(SET_PARAMETERS);
        byte[] field = new byte[32];
        System.arraycopy("Shelf A".getBytes(StandardCharsets.US_ASCII), 0, field, 0, 7);
        assertArrayEquals(field, Arrays.copyOfRange(first, 82, 114));
        assertEquals("Shelf A", external.getValueFor("HardwareName"));
        assertEquals("Shelf A", external.getValueFor("Boxname"));
        assertEquals("EB-8500 at Shelf A", external.getValueFor("FullName"));

        // 30 characters keep their first 20; every other byte goes back as it was read
        assertEquals(1, performOn(external, "Boxname", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"));
        byte[] second = RequestLog.lastData(SET_PARAMETERS);
        field = new byte[32];
        System.arraycopy("ABCDEFGHIJKLMNOPQRST".getBytes(StandardCharsets.US_ASCII), 0, field, 0, 20);
        assertArrayEquals(field, Arrays.copyOfRange(second, 82, 114));
        for (int i = 0; i < 512; ++i)
            if (i < 82 || i >= 114) assertEquals("byte " + i, first[i], second[i]);
        assertEquals("ABCDEFGHIJKLMNOPQRST", external.getValueFor("HardwareName"));

        assertEquals(0, performOn(external, "Boxname", "Shelf\tB"));
        assertNull(RequestLog.lastData(SET_PARAMETERS));
        assertEquals("ABCDEFGHIJKLMNOPQRST", external.getValueFor("HardwareName"));
    }

    private static int performOn(JDevice c, String name, String value) {
        JDeviceOperation op = c.getOperation("OperationSetHardwareName");
        assertTrue(op.m_cppAddress != 0);
        op.SetArgument(new JAttribute(name, value));
        RequestLog.clear();
        JStatus status = c.perform(op);
        int result = status.getValue();
        status.dispose();
        return result;
    }
}
