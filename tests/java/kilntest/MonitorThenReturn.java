package kilntest;

import kilnmod.JDevice;

/** A program whose main returns while an asynchronous monitor still delivers events. */
public final class MonitorThenReturn {
    private MonitorThenReturn() {}

    public static void main(String[] args) throws Exception {
        JDevice system = TestHardware.fresh();
        system.Reenumerate();
        TestHardware.setTicking("ctrl1", true);
        EventCollector collector = new EventCollector();
        system.AddEventCallback(collector, 1, -1, false);
        // Once an event arrived, the delivering thread is attached to the virtual machine.
        for (int i = 0; i < 6000 && collector.records.isEmpty(); ++i) Thread.sleep(5);
        if (collector.records.isEmpty()) System.exit(2);
        System.out.println("delivered");
    }
}
