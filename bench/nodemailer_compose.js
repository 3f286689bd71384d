// The peer of `tessaline send --eml` in bench/run.sh: Nodemailer's MailComposer
// builds the same photo mail (the text part beside the HTML with its three decorations
// and the photo as inline cid: parts of a multipart/related message) and streams it
// into a file.
//
//   node nodemailer_compose.js NODE_MODULES OUT.eml PHOTO.jpg HTML TEXT DECORATION.gif...
'use strict';
const fs = require('fs');

const [modules, out, photo, html, text, ...decorations] = process.argv.slice(2);
const MailComposer = require(require.resolve('nodemailer/lib/mail-composer', { paths: [modules] }));

const attachments = decorations.map((file, i) => ({
    path: file, cid: `decoration${i}@example.org`, contentType: 'image/gif',
}));
attachments.push({ path: photo, cid: 'photo@example.org', contentType: 'image/jpeg' });

const mail = new MailComposer({
    from: 'me@example.org',
    to: 'Ann <ann@example.org>',
    subject: 'Holidays',
    text,
    html: fs.readFileSync(html, 'latin1'),
    attachments,
}).compile();

mail.createReadStream()
    .on('error', (e) => { console.error(e); process.exit(1); })
    .pipe(fs.createWriteStream(out))
    .on('finish', () => process.exit(0));
