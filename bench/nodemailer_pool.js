// The peer of bench_session in bench/run.sh: Nodemailer's pooled SMTP transport
// (its defaults: up to 5 connections, 100 messages each) sends COUNT mails of the
// message in MESSAGE, all handed over at once; prints the nanoseconds from the first
// hand-over to the pool's close, to ann@example.org or to the RECIPIENTs given.
//
//   node nodemailer_pool.js NODE_MODULES PORT COUNT MESSAGE.eml [RECIPIENT...]
'use strict';
const fs = require('fs');

const [modules, port, count, path, ...recipients] = process.argv.slice(2);
const to = recipients.length ? recipients : ['ann@example.org'];
const nodemailer = require(require.resolve('nodemailer', { paths: [modules] }));
const raw = fs.readFileSync(path);

const start = process.hrtime.bigint();
const transport = nodemailer.createTransport({
    pool: true, host: '127.0.0.1', port: Number(port), secure: false, ignoreTLS: true,
});
const sends = [];
for (let i = 0; i < Number(count); ++i)
    sends.push(transport.sendMail({ envelope: { from: 'me@example.org', to }, raw }));
Promise.all(sends)
    .then(() => {
        transport.close();
        console.log(String(process.hrtime.bigint() - start));
    })
    .catch((e) => { console.error(e); process.exit(1); });
