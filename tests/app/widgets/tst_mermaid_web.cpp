// The diagram renderers against the real web engine and the real host page: every diagram
// type the library registers draws, readably, in both themes; the off-screen renderer's SVG
// and PNG; the one warm page; a diagram view. Runs under a virtual X server (see
// tests/CMakeLists.txt).
#include "services/diagram_engine.h"
#include "services/diagram_process_surface.h"
#include "services/mermaid_page.h"
#include "services/mermaid_pictures.h"
#include "services/mermaid_render_service.h"
#include "support/contrast.h"
#include "support/test_env.h"
#include "theme/app_theme.h"
#include "theme/ks_palette.h"
#include "theme/ks_super_theme.h"
#include "widgets/mermaid_renderer.h"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOpenGLContext>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>

using namespace ks;

namespace {

const QString kFlowchart =
    QStringLiteral("flowchart TD\n  A[Begin] --> B{Choose}\n  B -->|yes| C[Finished]\n");
const QString kSequence =
    QStringLiteral("sequenceDiagram\n  Alice->>Bob: Hello Bob\n  Bob-->>Alice: Hi Alice\n");
const QString kBroken = QStringLiteral("flowchart TD\n  A[open --> \n");
// Read without complaint and drawn as nothing at all.
const QString kEmptyClassDiagram =
    QStringLiteral("classDiagram\n  cssClass \"nodeId1,nodeId2\" styleClass\n");

// One example of every diagram type the pinned library registers (its detectors), written
// after its syntax documentation.
const struct {
    const char* kind;
    const char* source;
} kExamples[] = {
    {"flowchart", "flowchart LR\n"
                  "  A[Start] --> B{Ready?}\n"
                  "  B -->|yes| C[Ship it]\n"
                  "  B -->|no| D[Fix]\n"
                  "  D --> B\n"
                  "  click C href \"https://example.com/release\" \"Release notes\"\n"},
    {"graph", R"mmd(graph TD
  Idea --> Draft --> Review
  Review -. changes .-> Draft
)mmd"},
    {"flowchart-elk", R"mmd(flowchart-elk TD
  A[Request] --> B[Router]
  B --> C[Service one]
  B --> D[Service two]
)mmd"},
    {"swimlane", R"mmd(swimlane-beta LR
  subgraph Customer
    order[Place order]
    receive[Receive parcel]
  end
  subgraph Shop
    pack[Pack items]
  end
  order --> pack --> receive
)mmd"},
    {"sequence", R"mmd(sequenceDiagram
  title Sign-in
  participant U as User
  participant A as App
  U->>A: Open the app
  A-->>U: Ask for sign-in
  Note right of A: token kept locally
  loop every hour
    A->>A: Refresh token
  end
)mmd"},
    {"class", "---\n"
              "title: Shapes\n"
              "---\n"
              "classDiagram\n"
              "  class Shape {\n"
              "    +String name\n"
              "    +area() double\n"
              "  }\n"
              "  class Circle {\n"
              "    +double radius\n"
              "  }\n"
              "  Shape <|-- Circle\n"
              "  link Circle \"https://example.com/circle\" \"Circle docs\"\n"},
    {"classDiagram-v2", R"mmd(classDiagram-v2
  Animal <|-- Duck
  Animal : +int age
  Duck : +swim()
)mmd"},
    {"state", R"mmd(stateDiagram
  [*] --> Idle
  Idle --> Busy : start
  Busy --> Idle : done
)mmd"},
    {"stateDiagram-v2", R"mmd(---
title: Order states
---
stateDiagram-v2
  [*] --> Open
  Open --> Paid : pay
  Paid --> Shipped
  Shipped --> [*]
  note right of Paid : money received
)mmd"},
    {"er", R"mmd(---
title: Shop data
---
erDiagram
  CUSTOMER ||--o{ ORDER : places
  ORDER ||--|{ LINE_ITEM : contains
  CUSTOMER {
    string name
    string email
  }
)mmd"},
    {"er keys", R"mmd(erDiagram
    CUSTOMER ||--o{ ORDER : places
    CUSTOMER {
        string name
        string custNumber PK
        string sector
    }
    ORDER ||--|{ LINE-ITEM : contains
    ORDER {
        int orderNumber PK
        string deliveryAddress "where it goes"
    }
    LINE-ITEM {
        string productCode FK
        int quantity
        float pricePerUnit
    }
)mmd"},
    {"journey", R"mmd(journey
  title A working day
  section Morning
    Make tea: 5: Me
    Read mail: 2: Me
  section Afternoon
    Write code: 4: Me, Cat
)mmd"},
    {"gantt", R"mmd(gantt
  title Release plan
  dateFormat YYYY-MM-DD
  section Build
    Design    :a1, 2024-01-01, 7d
    Implement :after a1, 10d
  section Ship
    Release   :milestone, 2024-01-20, 0d
)mmd"},
    {"pie", R"mmd(pie title Languages
  "C++" : 60
  "JavaScript" : 25
  "Shell" : 15
)mmd"},
    {"pie slices", R"mmd(pie showData
  title Time spent
  "Reading" : 24
  "Writing" : 19
  "Meetings" : 15
  "Review" : 12
  "Testing" : 11
  "Email" : 8
  "Planning" : 6
  "Breaks" : 5
)mmd"},
    {"quadrantChart", R"mmd(quadrantChart
  title Reach and engagement
  x-axis Low Reach --> High Reach
  y-axis Low Engagement --> High Engagement
  quadrant-1 Expand
  quadrant-2 Promote
  quadrant-3 Re-evaluate
  quadrant-4 Improve
  Campaign A: [0.3, 0.6]
  Campaign B: [0.45, 0.23]
)mmd"},
    {"requirement", R"mmd(requirementDiagram
  requirement fast_start {
    id: 1
    text: the app starts quickly
    risk: medium
    verifymethod: test
  }
  element probe {
    type: benchmark
  }
  probe - verifies -> fast_start
)mmd"},
    {"gitGraph", R"mmd(gitGraph
  commit
  branch feature
  checkout feature
  commit
  checkout main
  merge feature
  commit
)mmd"},
    {"c4", R"mmd(C4Context
  title System context
  Person(user, "User", "Someone who chats")
  System(app, "Desktop app", "Shows replies")
  System_Ext(backend, "Backend", "Runs the agents")
  Rel(user, app, "Uses")
  Rel(app, backend, "Calls", "HTTPS")
)mmd"},
    {"mindmap", R"mmd(mindmap
  root((Release))
    Build
      Compile
      Test
    Ship
      Package
)mmd"},
    {"timeline", R"mmd(timeline
  title Project history
  2022 : First prototype
  2023 : Public beta : Plugins
  2024 : Version one
)mmd"},
    {"kanban", R"mmd(kanban
  todo[To do]
    t1[Write docs]
  doing[In progress]
    t2[Fix the renderer]
  done[Done]
    t3[Ship the beta]
)mmd"},
    {"sankey", R"mmd(sankey-beta
Solar,Grid,40
Wind,Grid,30
Grid,Homes,50
Grid,Industry,20
)mmd"},
    {"xychart", R"mmd(xychart-beta
  title "Monthly sales"
  x-axis [jan, feb, mar, apr]
  y-axis "Revenue" 0 --> 100
  bar [30, 45, 60, 80]
  line [30, 45, 60, 80]
)mmd"},
    {"block", R"mmd(block-beta
  columns 3
  a["Input"] b["Process"] c["Output"]
  a --> b
  b --> c
)mmd"},
    {"packet", R"mmd(packet-beta
  title UDP header
  0-15: "Source port"
  16-31: "Destination port"
  32-47: "Length"
  48-63: "Checksum"
)mmd"},
    {"architecture", R"mmd(architecture-beta
  group api(cloud)[API]
  service db(database)[Database] in api
  service server(server)[Server] in api
  db:L -- R:server
)mmd"},
    {"radar", R"mmd(radar-beta
  title Skills
  axis a["Speed"], b["Care"], c["Reach"]
  curve one["Team A"]{4, 3, 5}
  curve two["Team B"]{2, 5, 3}
  max 5
)mmd"},
    {"treemap", R"mmd(treemap-beta
"Products"
  "Hardware"
    "Laptops": 40
    "Phones": 30
  "Software": 30
)mmd"},
    // The documented examples of the types whose own colours were made for a light page.
    {"c4 boundaries", R"mmd(C4Context
  title System Context diagram for Internet Banking System
  Enterprise_Boundary(b0, "BankBoundary0") {
    Person(customerA, "Banking Customer A", "A customer of the bank, with personal bank accounts.")
    Person_Ext(customerC, "Banking Customer C", "desc")
    System(SystemAA, "Internet Banking System", "Allows customers to view their accounts.")
    Enterprise_Boundary(b1, "BankBoundary") {
      SystemDb_Ext(SystemE, "Mainframe Banking System", "Stores all of the core banking information.")
      System_Boundary(b2, "BankBoundary2") {
        System(SystemA, "Banking System A")
      }
      System_Ext(SystemC, "E-mail system", "The internal e-mail system.")
      Boundary(b3, "BankBoundary3", "boundary") {
        SystemQueue(SystemF, "Banking System F Queue", "A system of the bank.")
      }
    }
  }
  BiRel(customerA, SystemAA, "Uses")
  Rel(SystemAA, SystemC, "Sends e-mails", "SMTP")
  Rel(SystemC, customerA, "Sends e-mails to")
  UpdateRelStyle(SystemC, customerA, $textColor="red", $lineColor="red", $offsetX="-50", $offsetY="20")
  UpdateLayoutConfig($c4ShapeInRow="3", $c4BoundaryInRow="1")
)mmd"},
    {"c4 deployment", R"mmd(C4Deployment
  title Deployment Diagram for Internet Banking System
  Deployment_Node(mob, "Customer's mobile device", "Apple IOS or Android"){
    Container(mobile, "Mobile App", "Xamarin", "Provides a limited subset of the functionality.")
  }
  Deployment_Node(plc, "Big Bank plc", "Big Bank plc data center"){
    Deployment_Node(dn, "bigbank-api", "Ubuntu 16.04 LTS"){
      Container(api, "API Application", "Java and Spring MVC", "Provides functionality via a JSON/HTTPS API.")
    }
    Deployment_Node(db, "bigbank-db01", "Ubuntu 16.04 LTS"){
      ContainerDb(database, "Database", "Relational Database Schema", "Stores user registration information.")
    }
  }
  Rel(mobile, api, "Makes API calls to", "json/HTTPS")
  Rel_R(api, database, "Reads from and writes to", "JDBC")
)mmd"},
    {"architecture groups", R"mmd(architecture-beta
    group api(cloud)[API]

    service db(database)[Database] in api
    service disk1(disk)[Storage] in api
    service disk2(disk)[Storage] in api
    service server(server)[Server] in api

    db:L -- R:server
    disk1:T -- B:server
    disk2:T -- B:db
)mmd"},
    {"architecture icons", R"mmd(architecture-beta
    group api(logos:aws-lambda)[API]

    service db(logos:aws-aurora)[Database] in api
    service disk1(logos:aws-glacier)[Storage] in api
    service disk2(logos:aws-s3)[Storage] in api
    service server(logos:aws-ec2)[Server] in api
    service web(mdi:web)[Web] in api

    db:L -- R:server
    disk1:T -- B:server
    disk2:T -- B:db
    web:R -- L:server
)mmd"},
    {"architecture junctions", R"mmd(architecture-beta
    service left_disk(disk)[Disk]
    service top_disk(disk)[Disk]
    service bottom_disk(disk)[Disk]
    service top_gateway(internet)[Gateway]
    service bottom_gateway(internet)[Gateway]
    junction junctionCenter
    junction junctionRight

    left_disk:R --> L:junctionCenter
    top_disk:B -- T:junctionCenter
    bottom_disk:T -- B:junctionCenter
    junctionCenter:R -- L:junctionRight
    top_gateway:B <-- T:junctionRight
    bottom_gateway:T -- B:junctionRight
)mmd"},
    {"radar grades", R"mmd(radar-beta
  title Grades
  axis m["Math"], s["Science"], e["English"]
  axis h["History"], g["Geography"], a["Art"]
  curve a["Alice"]{85, 90, 80, 70, 75, 90}
  curve b["Bob"]{70, 75, 85, 80, 90, 85}

  max 100
  min 0
)mmd"},
    {"treemap sections", R"mmd(treemap-beta
"Section 1"
    "Leaf 1.1": 12
    "Section 1.2"
      "Leaf 1.2.1": 12
"Section 2"
    "Leaf 2.1": 20
    "Leaf 2.2": 25
)mmd"},
    // The library's own c4 container and deployment examples: containers on their blue boxes,
    // relationship labels between them, and layouts far wider than a reply.
    {"c4 container", R"mmd(C4Container
    title Container diagram for Internet Banking System

    System_Ext(email_system, "E-Mail System", "The internal Microsoft Exchange system", $tags="v1.0")
    Person(customer, Customer, "A customer of the bank, with personal bank accounts", $tags="v1.0")

    Container_Boundary(c1, "Internet Banking") {
        Container(spa, "Single-Page App", "JavaScript, Angular", "Provides all the Internet banking functionality to customers via their web browser")
        Container_Ext(mobile_app, "Mobile App", "C#, Xamarin", "Provides a limited subset of the Internet banking functionality to customers via their mobile device")
        Container(web_app, "Web Application", "Java, Spring MVC", "Delivers the static content and the Internet banking SPA")
        ContainerDb(database, "Database", "SQL Database", "Stores user registration information, hashed auth credentials, access logs, etc.")
        ContainerDb_Ext(backend_api, "API Application", "Java, Docker Container", "Provides Internet banking functionality via API")

    }

    System_Ext(banking_system, "Mainframe Banking System", "Stores all of the core banking information about customers, accounts, transactions, etc.")

    Rel(customer, web_app, "Uses", "HTTPS")
    UpdateRelStyle(customer, web_app, $offsetY="60", $offsetX="90")
    Rel(customer, spa, "Uses", "HTTPS")
    UpdateRelStyle(customer, spa, $offsetY="-40")
    Rel(customer, mobile_app, "Uses")
    UpdateRelStyle(customer, mobile_app, $offsetY="-30")

    Rel(web_app, spa, "Delivers")
    UpdateRelStyle(web_app, spa, $offsetX="130")
    Rel(spa, backend_api, "Uses", "async, JSON/HTTPS")
    Rel(mobile_app, backend_api, "Uses", "async, JSON/HTTPS")
    Rel_Back(database, backend_api, "Reads from and writes to", "sync, JDBC")

    Rel(email_system, customer, "Sends e-mails to")
    UpdateRelStyle(email_system, customer, $offsetX="-45")
    Rel(backend_api, email_system, "Sends e-mails using", "sync, SMTP")
    UpdateRelStyle(backend_api, email_system, $offsetY="-60")
    Rel(backend_api, banking_system, "Uses", "sync/async, XML/HTTPS")
    UpdateRelStyle(backend_api, banking_system, $offsetY="-50", $offsetX="-140")
)mmd"},
    {"c4 deployment live", R"mmd(C4Deployment
    title Deployment Diagram for Internet Banking System - Live

    Deployment_Node(mob, "Customer's mobile device", "Apple IOS or Android"){
        Container(mobile, "Mobile App", "Xamarin", "Provides a limited subset of the Internet Banking functionality to customers via their mobile device.")
    }

    Deployment_Node(comp, "Customer's computer", "Microsoft Windows or Apple macOS"){
        Deployment_Node(browser, "Web Browser", "Google Chrome, Mozilla Firefox,<br/> Apple Safari or Microsoft Edge"){
            Container(spa, "Single Page Application", "JavaScript and Angular", "Provides all of the Internet Banking functionality to customers via their web browser.")
        }
    }

    Deployment_Node(plc, "Big Bank plc", "Big Bank plc data center"){
        Deployment_Node(dn, "bigbank-api*** x8", "Ubuntu 16.04 LTS"){
            Deployment_Node(apache, "Apache Tomcat", "Apache Tomcat 8.x"){
                Container(api, "API Application", "Java and Spring MVC", "Provides Internet Banking functionality via a JSON/HTTPS API.")
            }
        }
        Deployment_Node(bb2, "bigbank-web*** x4", "Ubuntu 16.04 LTS"){
            Deployment_Node(apache2, "Apache Tomcat", "Apache Tomcat 8.x"){
                Container(web, "Web Application", "Java and Spring MVC", "Delivers the static content and the Internet Banking single page application.")
            }
        }
        Deployment_Node(bigbankdb01, "bigbank-db01", "Ubuntu 16.04 LTS"){
            Deployment_Node(oracle, "Oracle - Primary", "Oracle 12c"){
                ContainerDb(db, "Database", "Relational Database Schema", "Stores user registration information, hashed authentication credentials, access logs, etc.")
            }
        }
        Deployment_Node(bigbankdb02, "bigbank-db02", "Ubuntu 16.04 LTS") {
            Deployment_Node(oracle2, "Oracle - Secondary", "Oracle 12c") {
                ContainerDb(db2, "Database", "Relational Database Schema", "Stores user registration information, hashed authentication credentials, access logs, etc.")
            }
        }
    }

    Rel(mobile, api, "Makes API calls to", "json/HTTPS")
    Rel(spa, api, "Makes API calls to", "json/HTTPS")
    Rel_U(web, spa, "Delivers to the customer's web browser")
    Rel(api, db, "Reads from and writes to", "JDBC")
    Rel(api, db2, "Reads from and writes to", "JDBC")
    Rel_R(db, db2, "Replicates data to")

    UpdateRelStyle(spa, api, $offsetY="-40")
    UpdateRelStyle(web, spa, $offsetY="-40")
    UpdateRelStyle(api, db, $offsetY="-20", $offsetX="5")
    UpdateRelStyle(api, db2, $offsetX="-40", $offsetY="-20")
    UpdateRelStyle(db, db2, $offsetY="-10")
)mmd"},
    // Critical tasks (dark text on red) beside done, active and plain ones.
    {"gantt critical", R"mmd(gantt
    dateFormat  YYYY-MM-DD
    title       Adding GANTT diagram functionality to mermaid
    excludes    weekends

    section A section
    Completed task            :done,    des1, 2014-01-06,2014-01-08
    Active task               :active,  des2, 2014-01-09, 3d
    Future task               :         des3, after des2, 5d
    Future task2              :         des4, after des3, 5d

    section Critical tasks
    Completed task in the critical line :crit, done, 2014-01-06,24h
    Implement parser and jison          :crit, done, after des1, 2d
    Create tests for parser             :crit, active, 3d
    Future task in critical line        :crit, 5d
    Create tests for renderer           :2d
    Add to mermaid                      :until isadded
    Functionality added                 :milestone, isadded, 2014-01-25, 0d

    section Documentation
    Describe gantt syntax               :active, a1, after des1, 3d
    Add gantt diagram to demo page      :after a1  , 20h
    Add another diagram to demo page    :doc1, after a1  , 48h

    section Last section
    Describe gantt syntax               :after doc1, 3d
    Add gantt diagram to demo page      :20h
    Add another diagram to demo page    :48h
)mmd"},
    {"treemap hierarchy", R"mmd(treemap-beta
"Products"
    "Electronics"
        "Phones": 50
        "Computers": 30
        "Accessories": 20
    "Clothing"
        "Men's": 40
        "Women's": 40
)mmd"},
    {"treemap categories", R"mmd(treemap-beta
"Category A"
    "Item A1": 10
    "Item A2": 20
"Category B"
    "Item B1": 15
    "Item B2": 25
)mmd"},
    {"info", R"mmd(info
)mmd"},
    {"eventmodeling", R"mmd(eventmodeling
tf 01 ui CartScreen
tf 02 cmd AddItem
tf 03 evt ItemAdded
)mmd"},
    {"treeView", R"mmd(treeView-beta
    "src"
        "app"
            "main.cpp"
        "tests"
    "README.md"
)mmd"},
    {"ishikawa", R"mmd(ishikawa-beta
    Slow start
    Disk
        Cold cache
    Network
        Slow lookup
    Code
        Eager loading
)mmd"},
    {"venn", R"mmd(venn-beta
  title "Team overlap"
  set Frontend
  set Backend
  union Frontend,Backend["APIs"]
)mmd"},
    {"wardley", R"mmd(wardley-beta
title Tea shop
anchor Business [0.95, 0.63]
component Cup of Tea [0.79, 0.61]
component Kettle [0.43, 0.35]
Business -> Cup of Tea
Cup of Tea -> Kettle
evolve Kettle 0.62
)mmd"},
    {"cynefin", R"mmd(cynefin-beta
  title Incident response
  complex
    "Find the cause"
  complicated
    "Read the logs"
  clear
    "Restart the service"
  chaotic
    "Page the on-call"
  complex --> complicated : "Pattern found"
)mmd"},
    {"railroad", R"mmd(railroad-beta
number = sequence(optional(terminal("-")), oneOrMore(nonterminal("digit")));
)mmd"},
    {"railroadEbnf", R"mmd(railroad-ebnf-beta
digit = "0" | "1" | "2" ;
number = digit , { digit } ;
)mmd"},
    {"railroadAbnf", R"mmd(railroad-abnf-beta
number = digit [ "-" digit ] ;
digit = "0" / "1" / "2" ;
)mmd"},
    {"railroadPeg", R"mmd(railroad-peg-beta
number <- digit+ ;
digit <- "0" / "1" / "2" ;
)mmd"},
};

// Where diagrams are shown: a reply's code block (a reply's width, the block's height) and
// the lesson viewer's pane beside the lesson text (a 1280 by 800 window's).
const QSizeF kReplyBlock(600, 360);
const QSizeF kLessonPane(440, 580);

// The picture a view of `area` on `box` asks for, as the view asks: with its controls, and
// keeping the text around it readable.
MermaidPictureRequest shownIn(const QString& source, bool dark, const QColor& box, QSizeF area) {
    MermaidPictureRequest request;
    request.source = source;
    request.dark = dark;
    request.box = box;
    request.area = area;
    request.controls = QSizeF(MermaidRenderer::controlsSize());
    request.readableText = MermaidRenderer::readableTextSize();
    return request;
}

QString failureOf(QCoro::Task<QString>&& task) {
    try {
        await(std::move(task));
    } catch (const KsError& e) {
        return e.toString();
    }
    return QStringLiteral("<no failure>");
}

QVariant evaluateOnPage(const QString& script) {
    const std::function<int()> first = [] { return 0; };
    std::unique_ptr<MermaidPage::Turn> turn = await(MermaidPage::instance().turn(first));
    const std::optional<QVariant> result = await(turn->evaluate(script, 30'000));
    return result.value_or(QVariant());
}

// Every visible text of the diagram on the page: its box in the diagram's own coordinates,
// and the colour it is painted in with how much of that shows (its alpha through the
// opacity of what holds it).
// What the scripts below that read the diagram on the page share: the diagram (`svg`, none: an
// empty list), its place and scale (`o`, `k`), a colour as painted (`rgba`) and how much of an
// element shows through what holds it (`opacity`).
const char* kDiagramHelpers = R"JS(
  var svg = document.querySelector('#d > svg');
  if (!svg) return '[]';
  var o = svg.getBoundingClientRect();
  var vb = svg.viewBox && svg.viewBox.baseVal;
  var k = vb && vb.width ? vb.width / o.width : 1;
  function rgba(text) {
    var m = /^rgba?\(([^)]+)\)$/.exec(String(text || '').trim());
    if (!m) return null;
    var p = m[1].split(',').map(parseFloat);
    return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
  }
  function opacity(el) {
    var v = 1;
    for (var e = el; e && e !== svg; e = e.parentElement) v *= parseFloat(getComputedStyle(e).opacity);
    return v;
  }
)JS";

// A script that reads the diagram on the page with those helpers; gives what `body` returns.
QString diagramScript(const char* body) {
    return QStringLiteral("(function () {") + QLatin1String(kDiagramHelpers) + QLatin1String(body) +
           QStringLiteral("})()");
}

const char* kTextBoxes = R"JS(
  var out = [];
  function add(r, text, paint, alpha) {
    if (r.width > 0 && r.height > 0 && paint)
      out.push({x: (r.left - o.left) * k, y: (r.top - o.top) * k, w: r.width * k, h: r.height * k, t: text,
                c: [paint[0], paint[1], paint[2], paint[3] * alpha]});
  }
  function shown(el) {
    var cs = getComputedStyle(el);
    return cs.visibility !== 'hidden' && cs.display !== 'none' && parseFloat(cs.opacity) !== 0;
  }
  svg.querySelectorAll('text').forEach(function (t) {
    if (!t.textContent.trim() || t.closest('defs, marker') || !shown(t)) return;
    var spans = Array.prototype.filter.call(t.querySelectorAll('tspan'), function (s) { return s.textContent.trim(); });
    var painted = spans.length ? spans[0] : t;
    var cs = getComputedStyle(painted);
    add(t.getBoundingClientRect(), t.textContent.trim(), rgba(cs.fill), parseFloat(cs.fillOpacity) * opacity(painted));
  });
  svg.querySelectorAll('foreignObject *').forEach(function (e) {
    if (!shown(e)) return;
    for (var n of e.childNodes) {
      if (n.nodeType !== 3 || !n.nodeValue.trim()) continue;
      var range = document.createRange();
      range.selectNodeContents(n);
      add(range.getBoundingClientRect(), n.nodeValue.trim(), rgba(getComputedStyle(e).color), opacity(e));
    }
  });
  return JSON.stringify(out);
)JS";

// Takes the glyphs of every text out of the diagram and leaves all else as drawn: the labels'
// own boxes stay, and so does a halo drawn under a text's letters.
const char* kHideTexts = R"JS((function () {
  document.querySelectorAll('#d > svg text, #d > svg tspan').forEach(function (t) {
    t.style.setProperty('fill', 'transparent', 'important');
  });
  document.querySelectorAll('#d > svg foreignObject *').forEach(function (e) {
    e.style.setProperty('color', 'transparent', 'important');
    e.style.setProperty('-webkit-text-fill-color', 'transparent', 'important');
    e.style.setProperty('text-shadow', 'none', 'important');
    e.style.setProperty('text-decoration-color', 'transparent', 'important');
  });
  return 1;
})())JS";

// The picture of the diagram the page shows, taken again without the glyphs of its texts.
QImage pictureWithoutTexts(double factor, double ratio) {
    const std::function<int()> first = [] { return 0; };
    std::unique_ptr<MermaidPage::Turn> turn = await(MermaidPage::instance().turn(first));
    if (!await(turn->evaluate(QString::fromLatin1(kHideTexts), 30'000)))
        return {};
    const std::optional<MermaidPage::Shot> shot = await(turn->picture(factor, ratio, 30'000));
    return shot ? shot->image.convertToFormat(QImage::Format_RGB32) : QImage();
}

// The colour every slice of a pie and every swatch of its legend is painted in, with how much
// of it shows.
const char* kPieColours = R"JS(
  function seen(el) {
    var cs = getComputedStyle(el);
    var c = rgba(cs.fill);
    return [c[0], c[1], c[2], c[3] * parseFloat(cs.fillOpacity) * opacity(el)];
  }
  var slices = Array.prototype.map.call(svg.querySelectorAll('path.pieCircle'), seen);
  var legend = Array.prototype.map.call(svg.querySelectorAll('g.legend rect'), seen);
  return JSON.stringify({slices: slices, legend: legend});
)JS";

// The lines of the diagram on the page (strokes of unfilled shapes: edges, axes, outlines of
// groups), each with a point on it in the diagram's own coordinates and its colour as seen
// (its opacity over what it is drawn on is left to the picture).
const char* kLines = R"JS(
  var out = [];
  svg.querySelectorAll('path, line, polyline, polygon, rect, circle, ellipse').forEach(function (el) {
    if (el.closest('defs, marker, clipPath, mask, pattern, symbol, foreignObject')) return;
    if (el.closest('svg') !== svg) return; // an icon: a picture of its own
    var cs = getComputedStyle(el);
    if (cs.visibility === 'hidden' || cs.display === 'none') return;
    var fill = rgba(cs.fill);
    if (fill && fill[3] * parseFloat(cs.fillOpacity) > 0.02) return; // a surface
    var stroke = rgba(cs.stroke);
    if (!stroke) return;
    var alpha = stroke[3] * parseFloat(cs.strokeOpacity) * opacity(el);
    if (!(parseFloat(cs.strokeWidth) >= 0.75) || alpha < 0.3) return;
    var points = [];
    try {
      var length = el.getTotalLength();
      if (!(length > 8)) return;
      var m = el.getScreenCTM();
      if (!m) return;
      [0.3, 0.5, 0.7].forEach(function (f) {
        var p = el.getPointAtLength(length * f);
        var x = p.x * m.a + p.y * m.c + m.e, y = p.x * m.b + p.y * m.d + m.f;
        points.push([(x - o.left) * k, (y - o.top) * k]);
      });
    } catch (e) { return; }
    out.push({p: points, r: stroke[0], g: stroke[1], b: stroke[2], a: alpha,
              t: el.localName + '.' + (el.getAttribute('class') || '')});
  });
  return JSON.stringify(out);
)JS";

// How a text of the picture reads against what is behind it: its glyphs are the pixels that
// differ from the same picture without any text, and at each of them the text's own colour
// is set against the picture without text. The worst tenth of the glyph decides (a label may
// cross a line with a few of its pixels). A text drawn in the very colour behind it leaves
// no glyph: it is set against the commonest colour of its box.
double textContrast(const QImage& with, const QImage& without, const QRect& box, QRgb ink, double alpha) {
    QList<double> contrasts;
    QHash<QRgb, int> count;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb a = with.pixel(x, y), b = without.pixel(x, y);
            ++count[b | 0xff000000];
            const int diff = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                       std::abs(qBlue(a) - qBlue(b))});
            if (diff >= 24)
                contrasts << contrast(blend(ink, alpha, b), b);
        }
    if (contrasts.isEmpty()) {
        const QRgb ground = std::max_element(count.cbegin(), count.cend()).key();
        return contrast(blend(ink, alpha, ground), ground);
    }
    std::sort(contrasts.begin(), contrasts.end());
    return contrasts[contrasts.size() / 10];
}

// How a text of the picture reads as drawn: its glyph's pixels (those that differ from the
// same picture without any text) each against the same pixel without the text. Drawn small,
// a stroke blurs into what is around it and never reaches its own colour; the cores of the
// strokes, the strongest tenth of the glyph, decide. None when the text left no glyph.
std::optional<double> drawnContrast(const QImage& with, const QImage& without, const QRect& box) {
    QList<double> contrasts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb a = with.pixel(x, y), b = without.pixel(x, y);
            const int diff = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                       std::abs(qBlue(a) - qBlue(b))});
            if (diff >= 24)
                contrasts << contrast(a, b);
        }
    if (contrasts.isEmpty())
        return std::nullopt;
    std::sort(contrasts.begin(), contrasts.end());
    return contrasts[contrasts.size() * 9 / 10];
}

// The distance of two colours as the eye sees them (CIE 1976, in L*a*b*).
double colourDistance(QRgb a, QRgb b) {
    auto lab = [](QRgb c) {
        auto linear = [](int v) {
            const double x = v / 255.0;
            return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        const double r = linear(qRed(c)), g = linear(qGreen(c)), bl = linear(qBlue(c));
        const double xyz[3] = {(0.4124 * r + 0.3576 * g + 0.1805 * bl) / 0.95047,
                               0.2126 * r + 0.7152 * g + 0.0722 * bl,
                               (0.0193 * r + 0.1192 * g + 0.9505 * bl) / 1.08883};
        double f[3];
        for (int i = 0; i < 3; ++i)
            f[i] = xyz[i] > 0.008856 ? std::cbrt(xyz[i]) : 7.787 * xyz[i] + 16.0 / 116;
        return std::array<double, 3>{116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])};
    };
    const auto x = lab(a), y = lab(b);
    return std::hypot(x[0] - y[0], x[1] - y[1], x[2] - y[2]);
}

// How far apart the colours of a pie's slices must be to be told apart at a glance, and its
// legend's swatches from one another.
constexpr double kSliceDistance = 15;

// What a line needs against what it is drawn on to be seen at a glance.
constexpr double kLineContrast = 2.0;

// The colour a line stands on: the commonest colour of the picture around its point, once
// the line's own colour is left out.
QRgb groundAround(const QImage& image, QPoint at, QRgb line) {
    QHash<QRgb, int> count;
    for (int y = at.y() - 6; y <= at.y() + 6; ++y)
        for (int x = at.x() - 6; x <= at.x() + 6; ++x) {
            if (!image.rect().contains(x, y))
                continue;
            const QRgb c = image.pixel(x, y) | 0xff000000;
            if (contrast(c, line) > 1.05)
                ++count[c];
        }
    QRgb ground = line;
    int most = 0;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    return ground;
}

} // namespace

class TstMermaidWeb : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The engine runs in a program of its own: starting it costs the application a process
    // start, and nothing of Qt WebEngine or a GL driver is loaded into the application.
    void engineRunsInAProgramOfItsOwn() {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("WebEngine|OpenGL|share"),
                                                QRegularExpression::CaseInsensitiveOption));
        QVERIFY(!DiagramEngine::isLoaded());
        MermaidPage::instance().start();
        QVERIFY(DiagramEngine::isLoaded());
        // The first diagram's placeholder is up while the host is still starting.
        QVERIFY(!MermaidPage::instance().isReady());
        QTRY_VERIFY_WITH_TIMEOUT(MermaidPage::instance().isReady(), 60000);
        auto* host = qobject_cast<DiagramProcessSurface*>(MermaidPage::instance().view());
        QVERIFY(host);
        QVERIFY(host->hostPid() > 0);
        QVERIFY(host->hostPid() != QCoreApplication::applicationPid());
        QVERIFY(!host->isVisible());
        QVERIFY(!QOpenGLContext::globalShareContext());
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(!mapped.contains("WebEngine"));
    }

    // A host whose answer breaks the protocol is ended and reported gone, not read without end.
    void aHostThatBreaksTheProtocolIsEnded_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("a picture of a negative size") << QByteArray(R"({"picture":"x","bytes":-5})");
        QTest::newRow("a picture past the cap") << QByteArray(R"({"picture":"x","bytes":1099511627776})");
    }
    void aHostThatBreaksTheProtocolIsEnded() {
        QFETCH(QByteArray, answer);
        QTemporaryDir dir;
        QFile script(dir.filePath(QStringLiteral("host")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        QVERIFY(script.write("#!/bin/sh\nprintf '%s\\n' '" + answer + "'\nexec sleep 60\n") > 0);
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        DiagramProcessSurface host(script.fileName());
        bool gone = false;
        DiagramWebSurface::Handlers handlers;
        handlers.onRendererGone = [&] { gone = true; };
        host.setHandlers(std::move(handlers));
        const pid_t pid = pid_t(host.hostPid());
        QVERIFY(pid > 0);
        QTRY_VERIFY(gone);
        // Killed and reaped, not left sleeping.
        QTRY_VERIFY(::kill(pid, 0) != 0);
    }

    // Every diagram type draws, in both themes and in each place that shows diagrams (a
    // reply's code block, the lesson viewer's pane, each on its own box, at its own size), and
    // every text of it reads against what it stands on as it is shown there: in the colour it
    // is painted in, and as its letters are drawn at that size. Every line stands out. A pie's
    // slices, and its legend's swatches, are told apart.
    void everyDiagramTypeDrawsReadably_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("box");
        QTest::addColumn<QSizeF>("area");
        // A reply's code block in the default theme, and the lesson viewer in the theme whose
        // boxes are the farthest from mid-grey (white, and almost black).
        const KsSuperTheme& far = AppTheme::byId(QStringLiteral("project"));
        for (const auto& example : kExamples)
            for (const bool dark : {false, true}) {
                QTest::addRow("%s %s reply", example.kind, dark ? "dark" : "light")
                    << QString::fromUtf8(example.source) << dark << AppTheme::panelBg(dark) << kReplyBlock;
                QTest::addRow("%s %s lesson", example.kind, dark ? "dark" : "light")
                    << QString::fromUtf8(example.source) << dark
                    << KsPalette::color((dark ? far.dark : far.light).surface) << kLessonPane;
            }
    }
    void everyDiagramTypeDrawsReadably() {
        QFETCH(QString, source);
        QFETCH(bool, dark);
        QFETCH(QColor, box);
        QFETCH(QSizeF, area);
        const MermaidPictureRequest request = shownIn(source, dark, box, area);
        const std::function<int()> first = [] { return 0; };
        const MermaidPicture picture = await(MermaidPictures::instance().draw(request, first));
        QVERIFY2(picture.state == MermaidPicture::State::Drawn, qPrintable(picture.message));
        QVERIFY(!picture.image.isNull());
        // Text boxes and lines come in the diagram's own units; the picture is `factor` times that.
        const double scale = picture.factor;
        const QJsonArray boxes =
            QJsonDocument::fromJson(evaluateOnPage(diagramScript(kTextBoxes)).toString().toUtf8()).array();
        QVERIFY(!boxes.isEmpty());
        const double ratio = picture.image.devicePixelRatio();
        // Lines are measured on the picture as drawn, before its texts are taken out.
        const QJsonArray lines =
            QJsonDocument::fromJson(evaluateOnPage(diagramScript(kLines)).toString().toUtf8()).array();
        QJsonObject pie;
        if (source.startsWith(QLatin1String("pie")))
            pie = QJsonDocument::fromJson(evaluateOnPage(diagramScript(kPieColours)).toString().toUtf8())
                      .object();
        const QImage drawn = picture.image.convertToFormat(QImage::Format_RGB32);
        const QImage textless = pictureWithoutTexts(picture.factor, ratio);
        QCOMPARE(textless.size(), drawn.size());
        QStringList unreadable;
        for (const QJsonValue& value : boxes) {
            const QJsonObject box = value.toObject();
            const double k = scale * ratio;
            const QRect area = QRectF(box["x"].toDouble() * k, box["y"].toDouble() * k,
                                      box["w"].toDouble() * k, box["h"].toDouble() * k)
                                   .toAlignedRect() &
                               drawn.rect();
            if (area.width() < 4 || area.height() < 4)
                continue;
            const QJsonArray c = box["c"].toArray();
            const double painted = textContrast(
                drawn, textless, area, qRgb(c[0].toInt(), c[1].toInt(), c[2].toInt()), c[3].toDouble());
            const std::optional<double> seen = drawnContrast(drawn, textless, area);
            if (painted < kTextContrast || !seen || *seen < kTextContrast)
                unreadable << QStringLiteral("'%1' painted %2, drawn %3")
                                  .arg(box["t"].toString().left(40))
                                  .arg(painted, 0, 'f', 2)
                                  .arg(seen ? QString::number(*seen, 'f', 2) : QStringLiteral("no glyph"));
        }
        QStringList alike;
        const QRgb under = box.rgb();
        for (const char* part : {"slices", "legend"}) {
            QList<QRgb> seen;
            for (const QJsonValue& value : pie[QLatin1String(part)].toArray()) {
                const QJsonArray c = value.toArray();
                seen << blend(qRgb(c[0].toInt(), c[1].toInt(), c[2].toInt()), c[3].toDouble(), under);
            }
            for (qsizetype i = 0; i < seen.size(); ++i)
                for (qsizetype j = i + 1; j < seen.size(); ++j)
                    if (colourDistance(seen[i], seen[j]) < kSliceDistance)
                        alike << QStringLiteral("%1 %2 and %3: %4")
                                     .arg(QLatin1String(part))
                                     .arg(i + 1)
                                     .arg(j + 1)
                                     .arg(colourDistance(seen[i], seen[j]), 0, 'f', 1);
        }
        // A pie's slices were found, so that their colours were compared.
        QVERIFY(!source.startsWith(QLatin1String("pie")) || !pie["slices"].toArray().isEmpty());
        // Every line stands out from what it is drawn on.
        QStringList faint;
        for (const QJsonValue& value : lines) {
            // Seen where it shows best: an edge may pass under its own label.
            const QJsonObject line = value.toObject();
            const double a = std::min(1.0, line["a"].toDouble());
            const QRgb own = qRgb(line["r"].toInt(), line["g"].toInt(), line["b"].toInt());
            double best = -1;
            QRgb bestGround = 0;
            for (const QJsonValue& point : line["p"].toArray()) {
                const QPoint at =
                    QPointF(point[0].toDouble() * scale * ratio, point[1].toDouble() * scale * ratio)
                        .toPoint();
                if (!picture.image.rect().contains(at))
                    continue;
                const QRgb ground = groundAround(picture.image, at, own);
                const QRgb seen = qRgb(qRound(qRed(own) * a + qRed(ground) * (1 - a)),
                                       qRound(qGreen(own) * a + qGreen(ground) * (1 - a)),
                                       qRound(qBlue(own) * a + qBlue(ground) * (1 - a)));
                if (contrast(seen, ground) > best) {
                    best = contrast(seen, ground);
                    bestGround = ground;
                }
            }
            if (best >= 0 && best < kLineContrast)
                faint << QStringLiteral("%1 %2 #%3 on #%4")
                             .arg(line["t"].toString().left(40))
                             .arg(best, 0, 'f', 2)
                             .arg(own & 0xffffff, 6, 16, QLatin1Char('0'))
                             .arg(bestGround & 0xffffff, 6, 16, QLatin1Char('0'));
        }
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QStringLiteral(", "))));
        QVERIFY2(faint.isEmpty(), qPrintable(faint.join(QStringLiteral(", "))));
        QVERIFY2(alike.isEmpty(), qPrintable(alike.join(QStringLiteral(", "))));
    }

    // A diagram in a reply's code block or the lesson viewer's pane is shrunk to fit, but its
    // smallest text is never drawn smaller than the small text around it: a diagram that
    // would shrink further is shown larger than its place and scrolls in it. One that fits
    // at its own size is not enlarged, unless its own text is smaller than that.
    void aDiagramKeepsItsTextReadableWhereItIsShown_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<bool>("overflows");
        const auto source = [](const char* kind) {
            for (const auto& example : kExamples)
                if (qstrcmp(example.kind, kind) == 0)
                    return QString::fromUtf8(example.source);
            return QString();
        };
        for (const char* kind : {"c4", "c4 container", "c4 deployment live", "c4 boundaries",
                                 "gantt critical", "sequence", "journey"}) {
            QTest::addRow("%s reply", kind) << source(kind) << kReplyBlock << true;
            QTest::addRow("%s lesson", kind) << source(kind) << kLessonPane << true;
        }
        // Small enough to fit at its own size, or with text smaller than the reply's.
        QTest::addRow("flowchart reply") << source("flowchart") << kReplyBlock << false;
        QTest::addRow("treemap reply") << source("treemap hierarchy") << kReplyBlock << true;
    }
    void aDiagramKeepsItsTextReadableWhereItIsShown() {
        QFETCH(QString, source);
        QFETCH(QSizeF, area);
        QFETCH(bool, overflows);
        // A box no other test draws on: a picture kept from another test would come without
        // the page drawing it, and the page would still show another diagram.
        const MermaidPictureRequest request = shownIn(source, false, QColor(0xfa, 0xfa, 0xf7), area);
        const std::function<int()> first = [] { return 0; };
        const MermaidPicture picture = await(MermaidPictures::instance().draw(request, first));
        QVERIFY2(picture.state == MermaidPicture::State::Drawn, qPrintable(picture.message));
        // Each text's font size as the page drew it for the picture (one CSS pixel to a logical
        // pixel of the picture), through whatever scales it and its diagram.
        const QString smallest = evaluateOnPage(diagramScript(R"JS(
          function scaleOf(m) { return m ? Math.sqrt(Math.abs(m.a * m.d - m.b * m.c)) : 0; }
          var least = Infinity, which = '';
          function note(el, frame, text) {
            var cs = getComputedStyle(el);
            if (cs.visibility === 'hidden' || cs.display === 'none' || !text.trim()) return;
            var r = el.getBoundingClientRect();
            if (!(r.width > 0 && r.height > 0)) return;
            var size = parseFloat(cs.fontSize) * scaleOf(frame.getScreenCTM());
            if (size < least) { least = size; which = text.trim().slice(0, 30); }
          }
          svg.querySelectorAll('text, tspan').forEach(function (t) {
            if (!t.closest('defs, marker')) note(t, t, t.textContent);
          });
          svg.querySelectorAll('foreignObject *').forEach(function (e) {
            var own = Array.prototype.some.call(e.childNodes, function (n) { return n.nodeType === 3 && n.nodeValue.trim(); });
            if (own) note(e, e.closest('foreignObject'), e.textContent);
          });
          return JSON.stringify({size: least, text: which});
        )JS"))
                                     .toString();
        const QJsonObject found = QJsonDocument::fromJson(smallest.toUtf8()).object();
        const double drawn = found["size"].toDouble();
        const QString what =
            QStringLiteral("'%1' drawn at %2 px (factor %3, the small text %4 px, the picture %5x%6)")
                .arg(found["text"].toString())
                .arg(drawn, 0, 'f', 2)
                .arg(picture.factor, 0, 'f', 3)
                .arg(request.readableText)
                .arg(picture.image.width())
                .arg(picture.image.height());
        QVERIFY2(drawn >= request.readableText - 0.05, qPrintable(what));
        // No larger than it needs: the smallest text at the small text's size, or the diagram at
        // its own size.
        QVERIFY2(picture.factor <= 1 + 1e-9 || drawn <= request.readableText + 0.05, qPrintable(what));
        const QSizeF shown = picture.natural * picture.factor;
        QCOMPARE(shown.width() > area.width() || shown.height() > area.height(), overflows);
    }

    // The two diagrams of the closing note: a flowchart whose node links out, and a class
    // diagram with a title, in the dark theme.
    void aLinkedFlowchartAndATitledClassDiagramDrawInDark() {
        MermaidPictureRequest request;
        request.dark = true;
        request.box = AppTheme::panelBg(true);
        request.area = QSizeF(700, 360);
        request.source = QString::fromUtf8(kExamples[0].source);
        const std::function<int()> first = [] { return 0; };
        const MermaidPicture flowchart = await(MermaidPictures::instance().draw(request, first));
        QVERIFY2(flowchart.state == MermaidPicture::State::Drawn, qPrintable(flowchart.message));
        QCOMPARE(flowchart.links.size(), 1);
        QCOMPARE(flowchart.links[0].url, QUrl(QStringLiteral("https://example.com/release")));
        QVERIFY(QRectF(QPointF(), flowchart.natural).contains(flowchart.links[0].rect));
        request.source = QStringLiteral("---\ntitle: Shapes\n---\nclassDiagram\n  Shape <|-- Circle\n");
        const MermaidPicture classes = await(MermaidPictures::instance().draw(request, first));
        QVERIFY2(classes.state == MermaidPicture::State::Drawn, qPrintable(classes.message));
        // The title stands on the dark box in the light text colour.
        const QString title =
            evaluateOnPage(
                QStringLiteral("(function () { for (const t of document.querySelectorAll('#d > svg "
                               "text')) if (t.textContent.trim() === 'Shapes') return "
                               "getComputedStyle(t).fill; return ''; })()"))
                .toString();
        QCOMPARE(title, QStringLiteral("rgb(229, 231, 235)"));
    }

    // A diagram the library reads but draws nothing of is a failure that shows its source,
    // not a blank panel.
    void anEmptyDiagramIsAnErrorShowingItsSource_data() {
        QTest::addColumn<QString>("source");
        QTest::newRow("class diagram of styles alone") << kEmptyClassDiagram;
        QTest::newRow("flowchart of no node") << QStringLiteral("flowchart TD\n");
        QTest::newRow("class diagram of a direction") << QStringLiteral("classDiagram\n  direction RL\n");
    }
    void anEmptyDiagramIsAnErrorShowingItsSource() {
        QFETCH(QString, source);
        QStringList errors;
        MermaidRenderer view(
            {source, true, 360, false, AppTheme::panelBg(true), [&](const QString& m) { errors << m; }, {}});
        view.resize(600, 360);
        view.show();
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 30000);
        QCOMPARE(view.picture().state, MermaidPicture::State::Failed);
        QVERIFY2(errors[0].startsWith(QStringLiteral("The diagram drew nothing.")), qPrintable(errors[0]));
        QVERIFY2(errors[0].endsWith(source.trimmed()), qPrintable(errors[0]));
    }

    // Architecture diagrams draw the icons they name from the bundled packs, with the page
    // cut off from the network: no "?" stands in for one.
    void architectureIconsComeFromTheBundledPacks() {
        MermaidPictureRequest request;
        request.box = AppTheme::panelBg(false);
        request.area = QSizeF(900, 600);
        request.source = QStringLiteral("architecture-beta\n"
                                        "  group api(logos:aws-lambda)[API]\n"
                                        "  service db(logos:aws-aurora)[Database] in api\n"
                                        "  service web(mdi:web)[Web] in api\n"
                                        "  service disk(disk)[Disk] in api\n"
                                        "  db:L -- R:web\n"
                                        "  disk:T -- B:db\n");
        const std::function<int()> first = [] { return 0; };
        const MermaidPicture picture = await(MermaidPictures::instance().draw(request, first));
        QVERIFY2(picture.state == MermaidPicture::State::Drawn, qPrintable(picture.message));
        const QString unknown =
            evaluateOnPage(
                QStringLiteral("(function () { var n = 0; document.querySelectorAll('#d > svg text, #d > svg "
                               "tspan').forEach(function (t) { if (t.textContent.trim() === '?') ++n; }); "
                               "return String(n) + ' ' + document.querySelectorAll('#d > svg "
                               "svg').length; })()"))
                .toString();
        // Four icons (the group's and three services'), none of them the unknown one.
        QCOMPARE(unknown.section(QLatin1Char(' '), 0, 0), QStringLiteral("0"));
        QVERIFY2(unknown.section(QLatin1Char(' '), 1, 1).toInt() >= 4, qPrintable(unknown));
    }

    // A label far past what anyone writes is cut before it reaches the library's layout, and
    // the page stays usable.
    void aHugeLabelNeitherHangsNorBreaksThePage() {
        MermaidPictureRequest request;
        request.box = AppTheme::panelBg(false);
        request.area = QSizeF(700, 360);
        request.source = QStringLiteral("flowchart TD\n  A[") + QString(40'000, QLatin1Char('x')) +
                         QStringLiteral("] --> B[next]\n");
        const std::function<int()> first = [] { return 0; };
        QElapsedTimer clock;
        clock.start();
        const MermaidPicture huge = await(MermaidPictures::instance().draw(request, first));
        QVERIFY(huge.state == MermaidPicture::State::Drawn || huge.state == MermaidPicture::State::Failed);
        QVERIFY(clock.elapsed() < MermaidPictures::kDrawLimitMs + 5'000);
        request.source = kFlowchart;
        const MermaidPicture after = await(MermaidPictures::instance().draw(request, first));
        QVERIFY2(after.state == MermaidPicture::State::Drawn, qPrintable(after.message));
    }

    void svgHoldsTheLabels_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("flowchart") << kFlowchart << QStringList{"Begin", "Choose", "Finished"};
        QTest::newRow("sequence") << kSequence << QStringList{"Alice", "Bob", "Hello Bob", "Hi Alice"};
    }
    void svgHoldsTheLabels() {
        QFETCH(QString, source);
        QFETCH(QStringList, labels);
        const QString svg = await(MermaidRenderService::instance().renderSvg(source));
        QVERIFY2(svg.startsWith(QStringLiteral("<svg")), qPrintable(svg.left(80)));
        for (const QString& label : labels)
            QVERIFY2(svg.contains(label), qPrintable(label));
        // Stands on its own outside the page: namespace and explicit size, no view zoom.
        QVERIFY(svg.contains(QStringLiteral("xmlns=\"http://www.w3.org/2000/svg\"")));
        QVERIFY(QRegularExpression(QStringLiteral("^<svg[^>]* width=\"[0-9.]+\"")).match(svg).hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("^<svg[^>]* height=\"[0-9.]+\"")).match(svg).hasMatch());
        // Labels are SVG text, not embedded HTML.
        QVERIFY(!svg.contains(QStringLiteral("<foreignObject")));
    }

    void pngIsTheMeasuredArea() {
        // A long row letterboxes to exactly three times as wide as high; a column is not cut.
        const QString wide =
            QStringLiteral("flowchart LR\n  A[one] --> B[two] --> C[three] --> D[four] --> E[five] --> "
                           "F[six] --> G[seven]\n");
        const QString tall = QStringLiteral("flowchart TD\n  A --> B --> C --> D --> E --> F\n");
        for (const QString& source : {wide, tall}) {
            const QString base64 = await(MermaidRenderService::instance().renderPngBase64(source));
            const QByteArray bytes =
                QByteArray::fromBase64(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            QVERIFY(bytes.startsWith("\x89PNG"));
            QImage image;
            QVERIFY(image.loadFromData(bytes, "PNG"));
            const QSize size = image.size() / image.devicePixelRatio();
            QVERIFY2(size.width() > 48 && size.height() > 48,
                     qPrintable(QString("%1x%2").arg(size.width()).arg(size.height())));
            if (source == wide)
                QCOMPARE(size.height(), (size.width() + 2) / 3);
            else
                QVERIFY(size.height() > size.width());
            QCOMPARE(image.pixelColor(1, 1), QColor(Qt::white));
        }
    }

    void failuresCarryTheirMessage_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blank") << QStringLiteral(" \n\t ") << "Diagram source is empty.";
        QTest::newRow("broken") << kBroken << "Parse error";
    }
    void failuresCarryTheirMessage() {
        QFETCH(QString, source);
        QFETCH(QString, expected);
        const QString failure = failureOf(MermaidRenderService::instance().renderSvg(source));
        QVERIFY2(failure.contains(expected), qPrintable(failure));
    }

    void requestsRunInTheirOrder() {
        QStringList finished;
        auto track = [&finished](QString name, QCoro::Task<QString> task) -> QCoro::Task<void> {
            try {
                co_await std::move(task);
                finished << name + QStringLiteral(" ok");
            } catch (const KsError&) {
                finished << name + QStringLiteral(" failed");
            }
        };
        auto& service = MermaidRenderService::instance();
        auto first = track(QStringLiteral("broken"), service.renderSvg(kBroken));
        auto second = track(QStringLiteral("flowchart"), service.renderPngBase64(kFlowchart));
        auto third = track(QStringLiteral("sequence"), service.renderSvg(kSequence));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 90000);
        QCOMPARE(finished, (QStringList{"broken failed", "flowchart ok", "sequence ok"}));
    }

    // Views, the off-screen renderer and every diagram above drew on one page, loaded once.
    void everythingDrewOnOnePage() {
        QWidget* view = MermaidPage::instance().view();
        QVERIFY(view);
        bool done = false;
        MermaidRenderer diagram({kSequence, false, 360, false, QColor(Qt::white), {}, [&] { done = true; }});
        diagram.resize(600, 360);
        diagram.show();
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QCOMPARE(MermaidPage::instance().view(), view);
        QVERIFY(diagram.findChildren<QWidget*>().size() < 10); // a picture and its controls
        // The page lives in the host program: the application has no window of it.
        QVERIFY(!view->isVisible());
        QVERIFY(!view->testAttribute(Qt::WA_WState_Created));
    }

    void viewDrawsZoomsAndReportsFailures() {
        int successes = 0;
        QStringList errors;
        MermaidRenderer view({kFlowchart, false, 360, false, QColor(Qt::white),
                              [&](const QString& m) { errors << m; }, [&] { ++successes; }});
        view.resize(600, 360);
        view.show();
        QTRY_COMPARE_WITH_TIMEOUT(successes, 1, 30000);
        QVERIFY(errors.isEmpty());
        QCOMPARE(view.picture().state, MermaidPicture::State::Drawn);
        const double fitted = view.picture().factor;
        view.zoomIn();
        view.zoomIn();
        QCOMPARE(view.zoom(), 1.5625);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(view.picture().factor - fitted * 1.5625) < 1e-6, 30000);
        view.zoomReset();
        QCOMPARE(view.zoom(), 1.0);

        MermaidRenderer::Config broken = view.config();
        broken.source = kBroken;
        view.setConfig(broken);
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 30000);
        QVERIFY2(errors[0].contains(QStringLiteral("Parse error")), qPrintable(errors[0]));
        QCOMPARE(view.picture().state, MermaidPicture::State::Failed);
    }

    void pageCannotLeaveOrReachTheNetwork() {
        // A fetch to the network is refused by the page's policy and the profile.
        evaluateOnPage(
            QStringLiteral("window.__net = 'pending'; fetch('http://127.0.0.1:9/x').then("
                           "function(){window.__net='reached'}, function(){window.__net='blocked'}); 1"));
        QTRY_COMPARE_WITH_TIMEOUT(evaluateOnPage(QStringLiteral("window.__net")).toString(),
                                  QStringLiteral("blocked"), 30000);
        evaluateOnPage(QStringLiteral("location.href = 'https://example.com/'; 1"));
        QVERIFY(
            evaluateOnPage(QStringLiteral("location.href")).toString().startsWith(QStringLiteral("qrc:")));
        QVERIFY(evaluateOnPage(QStringLiteral("window.open('https://example.com/') === null")).toBool());
    }
};

int main(int argc, char** argv) {
    // As in the program: no shared GL context at start; it is made when the engine loads.
    QApplication app(argc, argv);
    TstMermaidWeb test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mermaid_web.moc"
