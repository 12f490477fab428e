// Writes the script reference page (scripts.html) from the Markdown of docs/scripts.md to
// standard output: node reference.mjs docs/scripts.md
import {readFileSync} from 'node:fs';
import MarkdownIt from 'markdown-it';

const markdown = readFileSync(process.argv[2], 'utf8');
// The document is the project's own: no raw HTML in it is let through all the same.
const md = new MarkdownIt({html: false, linkify: false, typographer: false});
// Headings get the ids GitHub gives them, which the document's own links use: lower case,
// punctuation but '-' and '_' left out, each blank a '-'.
const slug = (text) => text.toLowerCase().replace(/[^\p{L}\p{N} _-]/gu, '').replace(/ /g, '-');
md.core.ruler.push('heading_ids', (state) => {
    state.tokens.forEach((token, i) => {
        if (token.type === 'heading_open') {
            token.attrSet('id', slug(state.tokens[i + 1].content));
        }
    });
});
const body = md.render(markdown);
process.stdout.write(`<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>vornik: operation scripts</title>
<link rel="stylesheet" href="style.css">
</head>
<body class="reference">
<nav><a href="./">Back to the page</a></nav>
<main>
${body}</main>
</body>
</html>
`);
