package kilntest;

import static org.junit.Assert.assertEquals;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Map;
import kilnmod.JDevice;
import org.junit.Before;
import org.junit.Test;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.NodeList;

public class XmlTest {
    private JDevice system;

    @Before
    public void setUp() {
        system = TestHardware.system();
        TestHardware.reset();
        TestHardware.set("ctrl1", "Model", "Box & Co");
        TestHardware.set("ctrl1", "Status", "Ok");
        TestHardware.addArray("ctrl1", "A");
        TestHardware.set("ctrl2", "BoxName", "x\" /><Operation name=\"OperationDeleteArray");
        system.Reenumerate();
    }

    private String rendered() {
        return system.toXML().replace(system.toString(), "@SYSTEM@");
    }

    @Test
    public void matchesTheGoldenTextByteForByte() throws Exception {
        byte[] golden = Files.readAllBytes(Paths.get(System.getProperty("kilntest.fixtures"), "tree.xml"));
        assertEquals(new String(golden, StandardCharsets.UTF_8), rendered());
    }

    @Test
    public void parsesAsXmlAndHostileValuesStayOneAttribute() throws Exception {
        Document document = XmlDocument.parse(rendered());
        Element root = document.getDocumentElement();
        assertEquals("System", root.getTagName());
        NodeList controllers = root.getElementsByTagName("arraycontroller");
        assertEquals(2, controllers.getLength());
        Element hostile = (Element) controllers.item(1);
        NodeList operations = hostile.getElementsByTagName("Operation");
        for (int i = 0; i < operations.getLength(); ++i) {
            String name = ((Element) operations.item(i)).getAttribute("name");
            if (name.equals("OperationDeleteArray")) throw new AssertionError("injected operation line");
        }
        NodeList attributes = hostile.getElementsByTagName("Attribute");
        boolean found = false;
        for (int i = 0; i < attributes.getLength(); ++i) {
            Element attribute = (Element) attributes.item(i);
            if (attribute.hasAttribute("BoxName")) {
                assertEquals("x\" /><Operation name=\"OperationDeleteArray", attribute.getAttribute("BoxName"));
                found = true;
            }
        }
        assertEquals(true, found);
    }

    @Test
    public void wellFormedWhateverTheHardwareTextsHold() throws Exception {
        TestHardware.setAttribute("ctrl3", "Firmware", new byte[] {0, 0, 0, 0});
        TestHardware.setAttribute("ctrl3", "Mixed", new byte[] {
            'a', 0, 1, 0x1F, '\t', 'b', '\n', 'c', '\r', '<', '&', (byte) 0xE9,
            (byte) 0xED, (byte) 0xA0, (byte) 0x80, 'z', (byte) 0xEF, (byte) 0xBF, (byte) 0xBF});
        TestHardware.setAttribute("ctrl3", "Type", new byte[] {'b', 'a', 'd', ' ', '<', 0, '>', '1'});
        TestHardware.set("ctrl3", "odd name&", "v");
        system.Reenumerate();
        Element root = XmlDocument.parse(system.toXML()).getDocumentElement();
        NodeList odd = root.getElementsByTagName("bad____1");
        assertEquals(1, odd.getLength());
        Map<String, String> attributes = XmlDocument.attributes((Element) odd.item(0));
        assertEquals("", attributes.get("Firmware"));
        assertEquals("a\tb\nc\r<&\u00e9z", attributes.get("Mixed"));
        assertEquals("v", attributes.get("odd_name_"));
    }
}
