package kilntest;

import static org.junit.Assert.assertFalse;

import java.util.ArrayList;
import java.util.List;
import java.util.Random;

/** Runs one body in several threads at once and fails with the first thing any of them threw. */
public final class Together {
    /** The body of one thread, with a random source seeded by the thread's number. */
    public interface Body {
        void run(Random random) throws Exception;
    }

    private Together() {}

    public static void run(int count, Body body) throws Exception {
        final Throwable[] failure = new Throwable[1];
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < count; ++t) {
            final Random random = new Random(t + 1);
            Thread thread = new Thread(() -> {
                try {
                    body.run(random);
                } catch (Throwable e) {
                    synchronized (failure) {
                        if (failure[0] == null) failure[0] = e;
                    }
                }
            });
            threads.add(thread);
            thread.start();
        }
        for (Thread thread : threads) {
            thread.join(240_000);
            assertFalse("a thread is still running: deadlock", thread.isAlive());
        }
        synchronized (failure) {
            if (failure[0] != null) throw new AssertionError(failure[0]);
        }
    }
}
