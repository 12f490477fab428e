// The page's script editor: CodeMirror with the operation scripts' highlighting, completion
// of the operations from the parser's own table, the error line marked in the gutter, and
// Ctrl+Enter (Cmd+Enter) to run. web/build.sh bundles it into editor.js; page.js mounts it
// over the plain text area it starts with, once the first picture is on the screen.
import {EditorView, keymap, lineNumbers, highlightActiveLineGutter, highlightActiveLine,
    drawSelection, gutter, GutterMarker, Decoration, WidgetType} from '@codemirror/view';
import {EditorState, StateField, StateEffect, RangeSet, Prec} from '@codemirror/state';
import {StreamLanguage, HighlightStyle, syntaxHighlighting, indentUnit} from '@codemirror/language';
import {history, historyKeymap, defaultKeymap} from '@codemirror/commands';
import {searchKeymap, highlightSelectionMatches} from '@codemirror/search';
import {autocompletion, completionKeymap} from '@codemirror/autocomplete';
import {Tag, tags} from '@lezer/highlight';
// The parser's operation table, which web/build.sh writes at build time.
import operations from 'vornik-operations';

const operationNames = new Set(operations.map((op) => op.name));
// Inside a string literal: a command letter of a turtle or melody string, and its number.
const commandLetter = Tag.define();
const commandNumber = Tag.define();

// One line at a time: a script has no construct that spans lines.
const scriptLanguage = StreamLanguage.define({
    name: 'vornik',
    startState: () => ({inString: false}),
    token(stream, state) {
        if (state.inString) {
            if (stream.eat('"')) {
                state.inString = false;
                return 'string';
            }
            if (stream.match(/^\\(x[0-9A-Fa-f]{2}|.)/)) {
                return 'escape';
            }
            if (stream.match(/^[A-Za-z]/)) {
                return 'commandLetter';
            }
            if (stream.match(/^[0-9.]+/)) {
                return 'commandNumber';
            }
            stream.next();
            return 'string';
        }
        if (stream.eatSpace()) {
            return null;
        }
        // A # outside a string begins a comment, at the start of a line or after the arguments.
        if (stream.peek() === '#') {
            stream.skipToEnd();
            return 'comment';
        }
        if (stream.sol() || stream.string.slice(0, stream.pos).trim() === '') {
            const word = stream.match(/^[A-Za-z]+/);
            if (word) {
                return operationNames.has(word[0]) ? 'keyword' : 'invalid';
            }
        }
        if (stream.eat('"')) {
            state.inString = true;
            return 'string';
        }
        if (stream.match(/^ref\(/)) {
            stream.backUp(1);
            return 'function';
        }
        if (stream.match(/^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?(?=[\s,)]|$)/) ||
            stream.match(/^[-,\d]+(?=\s|$)/)) {
            return 'number';
        }
        if (stream.match(/^[A-Za-z_][A-Za-z0-9_]*/)) {
            return 'variableName';
        }
        stream.next();
        return 'operator';
    },
    tokenTable: {commandLetter, commandNumber},
});

const highlight = HighlightStyle.define([
    {tag: tags.keyword, color: '#7fd4ff', fontWeight: 'bold'},
    {tag: tags.number, color: '#ffcf70'},
    {tag: tags.string, color: '#9be59b'},
    {tag: tags.escape, color: '#e0a0ff'},
    {tag: commandLetter, color: '#ff9a9a', fontWeight: 'bold'},
    {tag: commandNumber, color: '#ffe08a'},
    {tag: tags.function(tags.variableName), color: '#e0a0ff'},
    {tag: tags.variableName, color: '#e6e6e6'},
    {tag: tags.comment, color: '#9a9a9a', fontStyle: 'italic'},
    {tag: tags.invalid, color: '#ff6b6b', textDecoration: 'underline wavy'},
]);

// ---- Completion: an operation at the start of a line, with its arguments.
const completeOperation = (context) => {
    const line = context.state.doc.lineAt(context.pos);
    const before = line.text.slice(0, context.pos - line.from);
    const word = /^\s*([A-Za-z]*)$/.exec(before);
    if (word) {
        if (word[1] === '' && !context.explicit) {
            return null;
        }
        return {
            from: context.pos - word[1].length,
            options: operations.map((op) => ({
                label: op.name,
                type: 'keyword',
                detail: op.arguments.join(' '),
                apply: op.arguments.length > 0 ? `${op.name} ` : op.name,
            })),
            validFor: /^[A-Za-z]*$/,
        };
    }
    const ref = /(^|[\s+])(r|re|ref)$/.exec(before);
    if (ref && /^\s*(Assign|RunTurtle|PlayMelody|FloodFillTiled)\s/.test(before)) {
        return {
            from: context.pos - ref[2].length,
            options: [{label: 'ref(', type: 'function', detail: 'Name) the variable\'s address'}],
        };
    }
    return null;
};

// ---- The error line: marked in the gutter, tinted, and its message shown under it.
const setError = StateEffect.define();
class ErrorMarker extends GutterMarker {
    toDOM() {
        const mark = document.createElement('span');
        mark.textContent = '!';
        mark.title = 'the error is on this line';
        return mark;
    }
}
class MessageWidget extends WidgetType {
    constructor(message) {
        super();
        this.message = message;
    }
    eq(other) {
        return other.message === this.message;
    }
    toDOM(view) {
        const box = document.createElement('div');
        box.className = 'cm-error-message';
        box.textContent = this.message;
        // Lines do not wrap, but the message does: it stays in view beside the gutter
        // however far the text is scrolled sideways.
        const gutters = view.dom.querySelector('.cm-gutters');
        const left = gutters ? gutters.offsetWidth : 0;
        box.style.left = `${left}px`;
        box.style.maxWidth = `${Math.max(view.scrollDOM.clientWidth - left - 16, 80)}px`;
        return box;
    }
}
const errorField = StateField.define({
    create: () => null,
    update(error, transaction) {
        for (const effect of transaction.effects) {
            if (effect.is(setError)) {
                error = effect.value;
            }
        }
        // An edit makes the message stale.
        return transaction.docChanged ? null : error;
    },
    provide: (field) => [
        EditorView.decorations.from(field, (error) => {
            if (!error) {
                return Decoration.none;
            }
            return Decoration.set([
                Decoration.line({class: 'cm-error-line'}).range(error.from),
                Decoration.widget({widget: new MessageWidget(error.message), block: true, side: 1})
                    .range(error.to),
            ]);
        }),
    ],
});
// ---- The parser's warnings: their lines marked in the gutter and tinted, the message as
// the line's title.
const setWarnings = StateEffect.define();
class WarningMarker extends GutterMarker {
    constructor(message) {
        super();
        this.message = message;
    }
    eq(other) {
        return other.message === this.message;
    }
    toDOM() {
        const mark = document.createElement('span');
        mark.className = 'cm-warning-mark';
        mark.textContent = '?';
        mark.title = this.message;
        return mark;
    }
}
const warningField = StateField.define({
    create: () => [],
    update(warnings, transaction) {
        for (const effect of transaction.effects) {
            if (effect.is(setWarnings)) {
                warnings = effect.value;
            }
        }
        return transaction.docChanged ? [] : warnings;
    },
    provide: (field) => [
        EditorView.decorations.from(field, (warnings) => Decoration.set(warnings.map(
            (warning) => Decoration.line({class: 'cm-warning-line',
                attributes: {title: warning.message}}).range(warning.from)))),
    ],
});
const errorGutter = gutter({
    class: 'cm-error-gutter',
    markers: (view) => {
        const error = view.state.field(errorField);
        // The error's mark wins on a line that has a warning too.
        const marks = view.state.field(warningField)
            .filter((warning) => !error || warning.from !== error.from)
            .map((warning) => new WarningMarker(warning.message).range(warning.from));
        if (error) {
            marks.push(new ErrorMarker().range(error.from));
        }
        return RangeSet.of(marks, true);
    },
    initialSpacer: () => new ErrorMarker(),
});

const theme = EditorView.theme({
    '&': {height: '100%', backgroundColor: '#0d0d0d', color: '#ddd'},
    '.cm-content': {fontFamily: 'monospace', caretColor: '#fff'},
    '.cm-scroller': {fontFamily: 'monospace', lineHeight: '1.35'},
    '.cm-gutters': {backgroundColor: '#161616', color: '#8a8a8a', borderRight: '1px solid #333'},
    '.cm-activeLine': {backgroundColor: '#1c1c1c'},
    '.cm-activeLineGutter': {backgroundColor: '#262626', color: '#ddd'},
    '.cm-error-gutter .cm-gutterElement': {color: '#ff6b6b', fontWeight: 'bold', padding: '0 3px'},
    '.cm-error-line': {backgroundColor: '#3a1515'},
    '.cm-warning-mark': {color: '#f0c674'},
    '.cm-warning-line': {backgroundColor: '#2e2a12'},
    '.cm-error-message': {position: 'sticky', boxSizing: 'border-box', color: '#ff9d9d',
        backgroundColor: '#2a1010', padding: '0 0.5em',
        whiteSpace: 'pre-wrap'},
    '&.cm-focused .cm-cursor': {borderLeftColor: '#fff'},
    '&.cm-focused .cm-selectionBackground, .cm-selectionBackground': {backgroundColor: '#264f78'},
    '.cm-tooltip': {backgroundColor: '#222', color: '#ddd', border: '1px solid #555'},
    '.cm-tooltip-autocomplete > ul > li[aria-selected]': {backgroundColor: '#264f78',
        color: '#fff'},
    '.cm-completionDetail': {color: '#bbb'},
    '.cm-panels': {backgroundColor: '#1b1b1b', color: '#ddd'},
}, {dark: true});

// Mounts the editor in place of `textarea` (which it hides) with the text area's text.
// `onRun` is called for Ctrl+Enter, `onChange` after each edit.
const mount = (textarea, {onRun, onChange}) => {
    const view = new EditorView({
        parent: textarea.parentElement,
        state: EditorState.create({
            doc: textarea.value,
            extensions: [
                Prec.highest(keymap.of([{key: 'Mod-Enter', run: () => {
                    onRun();
                    return true;
                }}])),
                errorGutter,
                lineNumbers(),
                highlightActiveLineGutter(),
                highlightActiveLine(),
                history(),
                drawSelection(),
                indentUnit.of('    '),
                scriptLanguage,
                syntaxHighlighting(highlight),
                autocompletion({override: [completeOperation]}),
                highlightSelectionMatches(),
                keymap.of([...completionKeymap, ...searchKeymap, ...historyKeymap,
                    ...defaultKeymap]),
                errorField,
                warningField,
                theme,
                // A tab stop of its own, so that the scrolled text is reached from the keyboard.
                EditorView.contentAttributes.of({'aria-label': textarea.getAttribute('aria-label'),
                    spellcheck: 'false', tabindex: '0'}),
                EditorView.updateListener.of((update) => {
                    if (update.docChanged) {
                        onChange();
                    }
                }),
            ],
        }),
    });
    view.dom.id = 'editor';
    textarea.before(view.dom);
    textarea.hidden = true;
    return {
        view,
        text: () => view.state.doc.toString(),
        setText(text) {
            view.dispatch({changes: {from: 0, to: view.state.doc.length, insert: text}});
        },
        // Marks line `number` (from 1) with `message` and scrolls it into view; 0 clears.
        markError(number, message) {
            if (number < 1 || number > view.state.doc.lines) {
                view.dispatch({effects: setError.of(null)});
                return;
            }
            const line = view.state.doc.line(number);
            view.dispatch({
                effects: [setError.of({from: line.from, to: line.to, message}),
                    EditorView.scrollIntoView(line.from, {y: 'center'})],
            });
        },
        // Marks the lines of `warnings` ([{line, message}], lines from 1); [] clears.
        markWarnings(warnings) {
            const marks = warnings.filter((w) => w.line >= 1 && w.line <= view.state.doc.lines)
                .map((w) => ({from: view.state.doc.line(w.line).from, message: w.message}))
                .sort((a, b) => a.from - b.from);
            view.dispatch({effects: setWarnings.of(marks)});
        },
        warningLines() {
            return view.state.field(warningField).map((w) => view.state.doc.lineAt(w.from).number);
        },
        errorLine() {
            const error = view.state.field(errorField);
            return error ? view.state.doc.lineAt(error.from).number : 0;
        },
        focus: () => view.focus(),
    };
};

window.vornikEditor = {mount};
window.dispatchEvent(new Event('vornik-editor'));
