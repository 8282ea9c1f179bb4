package kilntest;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import kilnmod.JAttribute;
import kilnmod.JAttributeIterator;
import kilnmod.JDevice;

/** An event subscriber: records every event's attributes while its peer is valid, and the peer itself. */
public class EventCollector {
    final List<Map<String, String>> records = Collections.synchronizedList(new ArrayList<>());
    final List<JDevice> peers = Collections.synchronizedList(new ArrayList<>());

    public void NewEvent(JDevice event) {
        Map<String, String> attributes = new TreeMap<>();
        JAttributeIterator it = event.getAttributes();
        while (it.hasMoreElements()) {
            JAttribute a = it.increment();
            attributes.put(a.m_name, a.m_value);
        }
        it.dispose();
        records.add(attributes);
        peers.add(event);
        onEvent(event);
    }

    void onEvent(JDevice event) {}
}
