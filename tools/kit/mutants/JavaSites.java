// The mutation sites of the Java source on standard input, from javac's own parse tree (the JDK's
// compiler tree API): one line a site, "START END FAMILY<tab>REPLACEMENT", offsets in characters of the source as
// read (UTF-8), a replacement without line breaks. Run by kit/mutants/javasites.py.
import com.sun.source.tree.*;
import com.sun.source.util.*;
import com.sun.tools.javac.tree.JCTree;
import java.io.IOException;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.Map;
import javax.tools.*;

public class JavaSites {
    static final Map<Tree.Kind, String> RELATIONAL = Map.of(Tree.Kind.LESS_THAN, "<=", Tree.Kind.LESS_THAN_EQUAL, "<",
            Tree.Kind.GREATER_THAN, ">=", Tree.Kind.GREATER_THAN_EQUAL, ">", Tree.Kind.EQUAL_TO, "!=",
            Tree.Kind.NOT_EQUAL_TO, "==");
    static final Map<Tree.Kind, String> SPELLED = Map.of(Tree.Kind.LESS_THAN, "<", Tree.Kind.LESS_THAN_EQUAL, "<=",
            Tree.Kind.GREATER_THAN, ">", Tree.Kind.GREATER_THAN_EQUAL, ">=", Tree.Kind.EQUAL_TO, "==",
            Tree.Kind.NOT_EQUAL_TO, "!=");

    static String text;
    static CompilationUnitTree unit;
    static SourcePositions positions;
    static StringBuilder out = new StringBuilder();

    static long start(Tree tree) {
        return positions.getStartPosition(unit, tree);
    }

    static long end(Tree tree) {
        return positions.getEndPosition(unit, tree);
    }

    static String source(Tree tree) {
        return text.substring((int) start(tree), (int) end(tree));
    }

    static void site(long from, long to, String family, String replacement) {
        if (from < 0 || to < from) return;
        String escaped = replacement.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r");
        out.append(from).append(' ').append(to).append(' ').append(family).append('\t').append(escaped).append('\n');
    }

    // The operator's own token: javac places a binary or compound operator's tree at it.
    static void operator(Tree tree, int length, String family, String replacement) {
        long at = ((JCTree) tree).pos;
        site(at, at + length, family, replacement);
    }

    static boolean atomic(ExpressionTree tree) {
        return tree instanceof IdentifierTree || tree instanceof LiteralTree || tree instanceof MethodInvocationTree
                || tree instanceof MemberSelectTree || tree instanceof ArrayAccessTree || tree instanceof ParenthesizedTree;
    }

    static String operand(ExpressionTree tree) {
        return atomic(tree) ? source(tree) : "(" + source(tree) + ")";
    }

    static void negated(ExpressionTree condition) {
        if (condition == null) return;
        ExpressionTree inner = condition instanceof ParenthesizedTree ? ((ParenthesizedTree) condition).getExpression() : condition;
        site(start(inner), end(inner), "negated condition", "!(" + source(inner) + ")");
    }

    static void loopBound(ExpressionTree condition) {
        if (!(condition instanceof BinaryTree)) return;
        BinaryTree compare = (BinaryTree) condition;
        Tree.Kind kind = compare.getKind();
        if (kind == Tree.Kind.EQUAL_TO || kind == Tree.Kind.NOT_EQUAL_TO || !RELATIONAL.containsKey(kind)) return;
        ExpressionTree bound = compare.getRightOperand();
        site(start(bound), end(bound), "loop bound", operand(bound) + " + 1");
        site(start(bound), end(bound), "loop bound", operand(bound) + " - 1");
    }

    static void deleted(StatementTree statement) {
        site(start(statement), end(statement), "deleted statement", ";");
    }

    static class Sites extends TreePathScanner<Void, Void> {
        @Override
        public Void visitBinary(BinaryTree tree, Void unused) {
            Tree.Kind kind = tree.getKind();
            if (RELATIONAL.containsKey(kind)) operator(tree, SPELLED.get(kind).length(), "relational", RELATIONAL.get(kind));
            if (kind == Tree.Kind.PLUS) operator(tree, 1, "arithmetic", "-");
            if (kind == Tree.Kind.MINUS) operator(tree, 1, "arithmetic", "+");
            if (kind == Tree.Kind.CONDITIONAL_AND) operator(tree, 2, "logical", "||");
            if (kind == Tree.Kind.CONDITIONAL_OR) operator(tree, 2, "logical", "&&");
            return super.visitBinary(tree, unused);
        }

        @Override
        public Void visitCompoundAssignment(CompoundAssignmentTree tree, Void unused) {
            if (tree.getKind() == Tree.Kind.PLUS_ASSIGNMENT) operator(tree, 2, "arithmetic", "-=");
            if (tree.getKind() == Tree.Kind.MINUS_ASSIGNMENT) operator(tree, 2, "arithmetic", "+=");
            return super.visitCompoundAssignment(tree, unused);
        }

        @Override
        public Void visitUnary(UnaryTree tree, Void unused) {
            Tree.Kind kind = tree.getKind();
            boolean prefix = kind == Tree.Kind.PREFIX_INCREMENT || kind == Tree.Kind.PREFIX_DECREMENT;
            boolean postfix = kind == Tree.Kind.POSTFIX_INCREMENT || kind == Tree.Kind.POSTFIX_DECREMENT;
            if (prefix || postfix) {
                long at = prefix ? start(tree) : end(tree) - 2;
                boolean increment = kind == Tree.Kind.PREFIX_INCREMENT || kind == Tree.Kind.POSTFIX_INCREMENT;
                site(at, at + 2, "arithmetic", increment ? "--" : "++");
            }
            return super.visitUnary(tree, unused);
        }

        @Override
        public Void visitLiteral(LiteralTree tree, Void unused) {
            String spelled = source(tree);
            if (tree.getKind() == Tree.Kind.INT_LITERAL || tree.getKind() == Tree.Kind.LONG_LITERAL) {
                boolean long_ = spelled.endsWith("l") || spelled.endsWith("L");
                String digits = long_ ? spelled.substring(0, spelled.length() - 1) : spelled;
                String suffix = spelled.substring(digits.length());
                if (!digits.isEmpty() && digits.chars().allMatch(Character::isDigit) && (digits.equals("0") || digits.charAt(0) != '0')) {
                    long value = Long.parseLong(digits);
                    site(start(tree), end(tree), "constant", (value + 1) + suffix);
                    if (value > 0) site(start(tree), end(tree), "constant", (value - 1) + suffix);
                    if (!suffix.isEmpty()) site(start(tree), end(tree), "narrowed integer", digits);
                }
            }
            return super.visitLiteral(tree, unused);
        }

        @Override
        public Void visitPrimitiveType(PrimitiveTypeTree tree, Void unused) {
            if (tree.getPrimitiveTypeKind() == javax.lang.model.type.TypeKind.LONG) site(start(tree), end(tree), "narrowed integer", "int");
            return super.visitPrimitiveType(tree, unused);
        }

        @Override
        public Void visitMethodInvocation(MethodInvocationTree tree, Void unused) {
            ExpressionTree called = tree.getMethodSelect();
            if (called instanceof MemberSelectTree) {
                String name = ((MemberSelectTree) called).getIdentifier().toString();
                if ((name.equals("min") || name.equals("max")) && source(((MemberSelectTree) called).getExpression()).equals("Math")) {
                    long at = end(called) - name.length();
                    site(at, end(called), "min/max", name.equals("min") ? "max" : "min");
                }
            }
            return super.visitMethodInvocation(tree, unused);
        }

        @Override
        public Void visitIf(IfTree tree, Void unused) {
            negated(tree.getCondition());
            body(tree.getThenStatement());
            if (tree.getElseStatement() != null) body(tree.getElseStatement());
            return super.visitIf(tree, unused);
        }

        @Override
        public Void visitWhileLoop(WhileLoopTree tree, Void unused) {
            negated(tree.getCondition());
            loopBound(unparenthesized(tree.getCondition()));
            body(tree.getStatement());
            return super.visitWhileLoop(tree, unused);
        }

        @Override
        public Void visitDoWhileLoop(DoWhileLoopTree tree, Void unused) {
            negated(tree.getCondition());
            body(tree.getStatement());
            return super.visitDoWhileLoop(tree, unused);
        }

        @Override
        public Void visitForLoop(ForLoopTree tree, Void unused) {
            negated(tree.getCondition());
            loopBound(tree.getCondition());
            body(tree.getStatement());
            return super.visitForLoop(tree, unused);
        }

        @Override
        public Void visitEnhancedForLoop(EnhancedForLoopTree tree, Void unused) {
            body(tree.getStatement());
            return super.visitEnhancedForLoop(tree, unused);
        }

        @Override
        public Void visitConditionalExpression(ConditionalExpressionTree tree, Void unused) {
            negated(tree.getCondition());
            return super.visitConditionalExpression(tree, unused);
        }

        @Override
        public Void visitBlock(BlockTree tree, Void unused) {
            List<? extends StatementTree> statements = tree.getStatements();
            boolean methodBody = getCurrentPath().getParentPath().getLeaf() instanceof MethodTree;
            for (int index = 0; index < statements.size(); ++index) {
                StatementTree statement = statements.get(index);
                boolean lastReturn = methodBody && index == statements.size() - 1 && statement instanceof ReturnTree;
                if (deletable(statement) && !lastReturn) deleted(statement);
            }
            return super.visitBlock(tree, unused);
        }

        void body(StatementTree statement) {
            if (!(statement instanceof BlockTree) && deletable(statement)) deleted(statement);
        }
    }

    static ExpressionTree unparenthesized(ExpressionTree tree) {
        return tree instanceof ParenthesizedTree ? ((ParenthesizedTree) tree).getExpression() : tree;
    }

    static boolean deletable(StatementTree statement) {
        return statement instanceof ExpressionStatementTree || statement instanceof BreakTree
                || statement instanceof ContinueTree || statement instanceof ReturnTree || statement instanceof IfTree
                || statement instanceof WhileLoopTree || statement instanceof ForLoopTree
                || statement instanceof EnhancedForLoopTree || statement instanceof DoWhileLoopTree;
    }

    public static void main(String[] arguments) throws IOException {
        text = new String(System.in.readAllBytes(), StandardCharsets.UTF_8);
        JavaCompiler compiler = ToolProvider.getSystemJavaCompiler();
        SimpleJavaFileObject file = new SimpleJavaFileObject(URI.create("string:///Solution.java"), JavaFileObject.Kind.SOURCE) {
            @Override
            public CharSequence getCharContent(boolean ignoreErrors) {
                return text;
            }
        };
        DiagnosticCollector<JavaFileObject> diagnostics = new DiagnosticCollector<>();
        JavacTask task = (JavacTask) compiler.getTask(null, null, diagnostics, List.of("-proc:none"), null, List.of(file));
        for (CompilationUnitTree parsed : task.parse()) {
            for (Diagnostic<?> diagnostic : diagnostics.getDiagnostics()) {
                if (diagnostic.getKind() == Diagnostic.Kind.ERROR) {
                    System.err.println("line " + diagnostic.getLineNumber() + ": " + diagnostic.getMessage(null));
                    System.exit(1);
                }
            }
            unit = parsed;
            positions = Trees.instance(task).getSourcePositions();
            new Sites().scan(parsed, null);
        }
        System.out.print(out);
    }
}
