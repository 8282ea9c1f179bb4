package kilntest;

import java.io.StringReader;
import java.util.Map;
import java.util.TreeMap;
import javax.xml.parsers.DocumentBuilderFactory;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.NamedNodeMap;
import org.w3c.dom.Node;
import org.w3c.dom.NodeList;

/** A rendering read by the JDK's XML 1.0 parser, which refuses anything not well-formed. */
public final class XmlDocument {
    private XmlDocument() {}

    /** The document of a toXML text, read as the characters Java holds (not re-encoded). */
    public static Document parse(String xml) throws Exception {
        DocumentBuilderFactory factory = DocumentBuilderFactory.newInstance();
        factory.setNamespaceAware(true);
        return factory.newDocumentBuilder().parse(new org.xml.sax.InputSource(new StringReader(xml)));
    }

    /** The name and value of every <Attribute> line directly inside a device's element. */
    public static Map<String, String> attributes(Element device) {
        Map<String, String> found = new TreeMap<>();
        NodeList children = device.getChildNodes();
        for (int i = 0; i < children.getLength(); ++i) {
            Node child = children.item(i);
            if (child.getNodeType() != Node.ELEMENT_NODE || !child.getNodeName().equals("Attribute")) continue;
            NamedNodeMap pairs = child.getAttributes();
            for (int k = 0; k < pairs.getLength(); ++k) found.put(pairs.item(k).getNodeName(), pairs.item(k).getNodeValue());
        }
        return found;
    }
}
