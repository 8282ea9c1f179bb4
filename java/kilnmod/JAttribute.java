package kilnmod;

/** A name and its value. */
public class JAttribute {
    public final String m_name;
    public final String m_value;

    public JAttribute(String name, String value) {
        m_name = name;
        m_value = value;
    }
}
