package kilntest;

import static org.junit.Assert.assertEquals;

import java.io.ByteArrayInputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import javax.xml.parsers.DocumentBuilderFactory;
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
        Document document = DocumentBuilderFactory.newInstance().newDocumentBuilder()
                .parse(new ByteArrayInputStream(rendered().getBytes(StandardCharsets.UTF_8)));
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
}
