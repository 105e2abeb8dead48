// Glue between the program and the extractor, evaluated after JSDOMParser.js and Readability.js
// in a fresh context. The context has no URL class of its own; quillpostResolveUrl is the
// program's URL parser (it answers the serialised URL, or null for an invalid one).

/* global quillpostResolveUrl, JSDOMParser, Readability */

class URL {
  constructor(input, base) {
    const href = quillpostResolveUrl(String(input), base === undefined ? undefined : String(base));
    if (href === null) {
      throw new TypeError("Invalid URL: " + input);
    }
    this.href = href;
  }

  toString() {
    return this.href;
  }
}

// Answers the article's content HTML, or null when the page yields no article.
function quillpostExtract(html, documentUrl) {
  const doc = new JSDOMParser().parse(html, documentUrl);
  const article = new Readability(doc).parse();
  return article ? article.content : null;
}
