package kilntest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertTrue;

import kilnmod.JDevice;
import org.junit.Test;

/**
 * A redundant pair seen through two adapters, and its lock taken and given back while a second
 * simulated host that shares the enclosure looks at it.
 */
public class ControllerLockTest {
    private static final String SERIAL = "EB8000S0101";

    /** The working node of the pair's active controller (not the shadow of the second path). */
    private static JDevice active(JDevice system) {
        for (JDevice d : Host.ofType(system, "arraycontroller"))
            if (d.getValueFor("SerialNumber").equals(SERIAL) && !d.getValueFor("ControllerStatus").equals("Shadow"))
                return d;
        return null;
    }



    @Test
    public void thePairReportsItsRolesAndTheLockIsSeenFromASecondHost() {
        String pairHost = System.getenv("QUILLON_SIM_HOST");
        String peerHost = System.getProperty("kilntest.fixtures") + "/peer-host.json";
        JDevice system = Host.read();
        JDevice controller = active(system);
        assertNotNull(controller);
        assertEquals("Active", controller.getValueFor("RedundantState"));
        assertEquals("Ok", controller.getValueFor("RedundancyStatus"));
        int shadows = 0, standby = 0;
        for (JDevice d : Host.ofType(system, "arraycontroller")) {
            if (d.getValueFor("ControllerStatus").equals("Shadow")) ++shadows;
            if (d.getValueFor("RedundantState").equals("StandBy")) {
                ++standby;
                assertEquals("Disabled", d.getValueFor("ControllerStatus"));
            }
        }
        assertEquals(1, shadows);
        assertEquals(2, standby);
        assertFalse(controller.hasAttribute("ControllerLockState"));

        assertEquals(1, Host.perform(controller, "OperationLockController"));
        assertEquals("LockedByThis", controller.getValueFor("ControllerLockState"));
        assertTrue(controller.hasOperation("OperationUnlockController"));

        // The second host finds the controller locked by someone else and leaves it alone.
        system = Host.serve(peerHost);
        JDevice peer = active(system);
        assertNotNull(peer);
        assertEquals(0, Host.perform(peer, "OperationLockController"));
        assertEquals("LockedByOther", peer.getValueFor("ControllerLockState"));
        assertEquals("Disabled", peer.getValueFor("ControllerStatus"));
        assertFalse(peer.hasOperation("OperationUnlockController"));

        // Back on the first host: the lock is given back.
        system = Host.serve(pairHost);
        controller = active(system);
        assertNotNull(controller);
        if (!controller.hasOperation("OperationUnlockController"))
            assertEquals(1, Host.perform(controller, "OperationLockController"));  // already held: taken again
        assertEquals(1, Host.perform(controller, "OperationUnlockController"));
        assertEquals("LockedByNone", controller.getValueFor("ControllerLockState"));
        assertFalse(controller.hasOperation("OperationUnlockController"));

        // Now the second host gets it.
        system = Host.serve(peerHost);
        peer = active(system);
        assertNotNull(peer);
        peer.Refresh();
        assertEquals(1, Host.perform(peer, "OperationLockController"));
        assertEquals("LockedByThis", peer.getValueFor("ControllerLockState"));
    }
}
