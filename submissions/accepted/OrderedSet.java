// The reference in Java: a TreeSet; "in" inserts, every other command word removes.
import java.io.DataInputStream;
import java.io.IOException;
import java.io.PrintWriter;
import java.util.TreeSet;

public class OrderedSet {
    private static final DataInputStream in = new DataInputStream(System.in);
    private static final byte[] buffer = new byte[1 << 16];
    private static int length = 0;
    private static int at = 0;

    private static int read() throws IOException {
        if (at == length) {
            length = in.read(buffer, 0, buffer.length);
            at = 0;
            if (length <= 0) return -1;
        }
        return buffer[at++];
    }

    // The next token: the digits of a number, or a word's first letter ('i' for "in").
    private static int nextByte() throws IOException {
        int c = read();
        while (c == ' ' || c == '\n' || c == '\r' || c == '\t') c = read();
        return c;
    }

    private static void skipWord() throws IOException {
        int c = read();
        while (c > ' ') c = read();
    }

    private static int nextInt() throws IOException {
        int c = nextByte();
        boolean negative = c == '-';
        if (negative) c = read();
        int value = 0;
        while (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            c = read();
        }
        return negative ? -value : value;
    }

    public static void main(String[] arguments) throws IOException {
        TreeSet<Integer> present = new TreeSet<>();
        int commands = nextInt();
        while (commands-- > 0) {
            boolean insert = nextByte() == 'i';
            skipWord();
            int count = nextInt();
            while (count-- > 0) {
                int value = nextInt();
                if (insert) {
                    present.add(value);
                } else {
                    present.remove(value);
                }
            }
        }
        PrintWriter out = new PrintWriter(System.out);
        out.println(present.size());
        StringBuilder line = new StringBuilder();
        for (int value : present) line.append(value).append(' ');
        out.println(line);
        out.flush();
    }
}
